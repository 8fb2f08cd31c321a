/*
 * Reads release manifest JSON for one platform and decides whether it offers a newer version.
 * parse_release_manifest parses the text, read_manifest checks the top-level fields, and
 * read_platform takes the address and signature from the platform's entry. The first failed check
 * ends the read with an error, so a manifest that is returned has a parseable version and an
 * address the policy allows. The signature is carried along as text and not examined here.
 */
#include "services/updater/release_manifest.h"

#include <sys/utsname.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "services/updater/semantic_version.h"

namespace korvelt::updater {

namespace {

using nlohmann::json;

constexpr std::string_view kLoopbackHost = "127.0.0.1";

AppError manifest_error(std::string sentence) { return AppError::conflict(std::move(sentence)); }

// `problem` completes the sentence and brings its own full stop, as in: The release manifest field
// "version" is missing.
AppError field_error(std::string_view field, std::string_view problem) {
  return manifest_error("The release manifest field \"" + std::string(field) + "\" " + std::string(problem));
}

// From after "://" up to the path, query or fragment.
std::string_view authority_of(std::string_view rest) { return rest.substr(0, rest.find_first_of("/?#")); }

bool is_loopback_authority(std::string_view authority) {
  if (!authority.starts_with(kLoopbackHost)) return false;
  auto port = authority.substr(kLoopbackHost.size());
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  port.remove_prefix(1);
  return !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `field` is the key looked up in the object, while `path` is the name shown in errors, such as
// "platforms.linux-x86_64.url".
Result<std::string> required_text(const json& object, std::string_view field, std::string_view path) {
  const auto found = object.find(field);
  if (found == object.end()) return fail(field_error(path, "is missing."));
  if (!found->is_string()) return fail(field_error(path, "must be text."));
  return found->get<std::string>();
}

// Absent and null both read as nothing.
Result<std::optional<std::string>> optional_text(const json& object, std::string_view field) {
  const auto found = object.find(field);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  // A value of another type is an error, not treated as absent, so a number in "notes" rejects the
  // manifest.
  if (!found->is_string()) return fail(field_error(field, "must be text or null."));
  return std::optional<std::string>(found->get<std::string>());
}

Result<ReleaseManifest> read_platform(const json& document, std::string_view platform_key,
                                      const UpdateUrlPolicy& policy) {
  const auto platforms = document.find("platforms");
  if (platforms == document.end()) return fail(field_error("platforms", "is missing."));
  if (!platforms->is_object()) return fail(field_error("platforms", "must be an object."));
  // Entries for other platforms are not looked at, so a malformed one does not matter here.
  const auto entry = platforms->find(platform_key);
  if (entry == platforms->end()) {
    return fail(manifest_error("The release manifest offers no package for " + std::string(platform_key) + "."));
  }
  const std::string path = "platforms." + std::string(platform_key);
  if (!entry->is_object()) return fail(field_error(path, "must be an object."));
  // Filled with the address and signature here; read_manifest adds the version, notes and date.
  ReleaseManifest manifest;
  auto url = required_text(*entry, "url", path + ".url");
  if (!url) return fail(url.error());
  if (!is_allowed_update_url(*url, policy)) {
    return fail(manifest_error("The release manifest offers a package address that is not HTTPS."));
  }
  auto signature = required_text(*entry, "signature", path + ".signature");
  if (!signature) return fail(signature.error());
  manifest.url = std::move(*url);
  manifest.signature = std::move(*signature);
  return manifest;
}

Result<ReleaseManifest> read_manifest(const json& document, std::string_view platform_key,
                                      const UpdateUrlPolicy& policy) {
  if (!document.is_object()) return fail(manifest_error("The release manifest is not a JSON object."));
  auto version = required_text(document, "version", "version");
  if (!version) return fail(version.error());
  // The parsed value is dropped and the text kept; offers_newer_version parses it again to
  // compare.
  if (!SemanticVersion::parse(*version)) {
    return fail(manifest_error("The release manifest version is not a valid version number."));
  }
  auto notes = optional_text(document, "notes");
  if (!notes) return fail(notes.error());
  auto pub_date = optional_text(document, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  auto manifest = read_platform(document, platform_key, policy);
  if (!manifest) return manifest;
  manifest->version = std::move(*version);
  manifest->notes = std::move(*notes);
  manifest->pub_date = std::move(*pub_date);
  return manifest;
}

}  // namespace

// Known architectures are fixed when compiling, so a 32-bit x86 build asks for "linux-i686" even
// on a 64-bit machine. The result has to equal a key under "platforms" exactly.
std::string current_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  // For other architectures the kernel's machine name is used, giving for example "linux-riscv64".
  utsname machine{};
  if (uname(&machine) != 0) return "linux-unknown";
  return std::string("linux-") + machine.machine;
#endif
}

bool is_allowed_update_url(std::string_view url, const UpdateUrlPolicy& policy) {
  // Refuses control characters, space and DEL anywhere in the address. The cast matters where char
  // is signed: bytes from 0x80 up would be negative and be refused too.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
      })) {
    return false;
  }
  if (starts_with_ascii_ignoring_case(url, "https://")) {
    return !authority_of(url.substr(8)).empty();
  }
  if (policy.allow_loopback_http && url.starts_with("http://")) {
    return is_loopback_authority(authority_of(url.substr(7)));
  }
  return false;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string_view platform_key,
                                               const UpdateUrlPolicy& policy) {
  try {
    // The last argument turns off parse exceptions, so bad JSON comes back as a discarded value
    // with its own message. The catch below handles what else may throw while reading.
    const auto document = json::parse(json_text, nullptr, false);
    if (document.is_discarded()) return fail(manifest_error("The release manifest is not valid JSON."));
    return read_manifest(document, platform_key, policy);
  } catch (const std::exception&) {
    return fail(manifest_error("The release manifest could not be read."));
  }
}

Result<bool> offers_newer_version(const ReleaseManifest& manifest, std::string_view running_version) {
  const auto running = SemanticVersion::parse(running_version);
  // A bad running version is a fault of the local build, so it is a setup error; a bad offered
  // version is a conflict.
  if (!running) return fail(AppError::setup("The running version is not a valid version number."));
  const auto offered = SemanticVersion::parse(manifest.version);
  if (!offered) return fail(manifest_error("The release manifest version is not a valid version number."));
  // Strictly greater, so an equal or older version is not offered.
  return *offered > *running;
}

}  // namespace korvelt::updater
