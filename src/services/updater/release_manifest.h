#pragma once
// The release manifest the update server publishes: the newest version, its notes and,
// per platform, the package address and its minisign signature. Reading is strict; only
// HTTPS addresses pass. Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt::updater {

struct UpdateUrlPolicy {
  // Test seam: also admits http://127.0.0.1 so tests can serve on loopback. Never set in
  // the program.
  bool allow_loopback_http = false;
};

// The package of one platform, as this machine looks it up.
struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  // Base64 of the package's minisign signature file.
  std::string signature;
};

// "linux-" and the architecture this program was built for, e.g. "linux-x86_64".
std::string current_platform_key();

bool is_allowed_update_url(std::string_view url, const UpdateUrlPolicy& policy);

// CONFLICT with a sentence naming the first field that is missing or of the wrong type.
Result<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string_view platform_key,
                                               const UpdateUrlPolicy& policy);

// Whether the manifest offers a version above the running one; SETUP when the running
// version itself does not read.
Result<bool> offers_newer_version(const ReleaseManifest& manifest, std::string_view running_version);

}  // namespace korvelt::updater
