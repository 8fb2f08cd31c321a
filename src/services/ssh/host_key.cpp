/*
 * Checks and describes SSH server keys, and builds the texts used around them. A raw key blob
 * passes from its embedded type name through the table of accepted kinds to a trial import by
 * libssh, and only then becomes a ServerKeyInfo with a SHA-256 fingerprint. Separate helpers
 * normalise host and port texts and order the host key algorithms so that those matching already
 * stored keys come first. The functions keep no state between calls.
 */
#include "services/ssh/host_key.h"

#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "base/base64.h"

namespace korvelt {

namespace {

// These are the algorithm names offered in negotiation, in default order. They differ from the key
// types below: an RSA key is typed "ssh-rsa" but signs with "rsa-sha2-256" or "rsa-sha2-512".
constexpr std::array<std::string_view, 6> kHostKeyAlgorithms{"ssh-ed25519",         "ecdsa-sha2-nistp256",
                                                              "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
                                                              "rsa-sha2-256",        "rsa-sha2-512"};

struct KeyKind {
  std::string_view type_name;
  std::string_view algorithm;
};

constexpr std::array<KeyKind, 5> kAcceptedKinds{{
    {"ssh-ed25519", "ed25519"},
    {"ssh-rsa", "rsa"},
    {"ecdsa-sha2-nistp256", "ecdsa"},
    {"ecdsa-sha2-nistp384", "ecdsa"},
    {"ecdsa-sha2-nistp521", "ecdsa"},
}};

// The key-type name: the blob's first SSH string.
std::optional<std::string> blob_type_name(std::string_view blob) {
  // This check also keeps `blob.size() - 4` below from wrapping around.
  if (blob.size() < 4) return std::nullopt;
  // The cast through unsigned char stops bytes of 0x80 and above from being sign-extended and
  // spoiling the length.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i])); };
  // The length is big-endian: 00 00 00 0b gives 11, the size of "ssh-ed25519", which then starts
  // at offset 4.
  const std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  if (length == 0 || length > blob.size() - 4) return std::nullopt;
  return std::string(blob.substr(4, length));
}

bool is_ipv6_literal(std::string_view host) {
  // inet_pton rejects a zone suffix, so "fe80::1%eth0" is tested as "fe80::1".
  std::string text(host.substr(0, host.find('%')));
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string sha256_fingerprint(std::string_view blob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr);
  // The 32 digest bytes become 43 base64 characters without padding, the form OpenSSH prints.
  return "SHA256:" + base64_encode_unpadded(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Result<ServerKeyInfo> describe_server_key(std::string_view blob) {
  const auto type_name = blob_type_name(blob);
  if (!type_name) return fail(AppError::host_key("Unknown server key: the key data is malformed."));
  const auto kind = std::find_if(kAcceptedKinds.begin(), kAcceptedKinds.end(),
                                 [&](const KeyKind& k) { return k.type_name == *type_name; });
  if (kind == kAcceptedKinds.end()) {
    return fail(AppError::host_key("Unsupported server key algorithm: " + *type_name));
  }
  const std::string encoded = base64_encode(blob);
  ssh_key key = nullptr;
  // The import only proves that the blob parses as a key of its stated type; the key object is
  // freed at once, and the result is built from the blob and the table.
  if (ssh_pki_import_pubkey_base64(encoded.c_str(), ssh_key_type_from_name(type_name->c_str()), &key) != SSH_OK) {
    return fail(AppError::host_key("Unknown server key: the " + *type_name + " key could not be read."));
  }
  ssh_key_free(key);
  return ServerKeyInfo{std::string(kind->algorithm), *type_name, sha256_fingerprint(blob)};
}

std::string format_host_port(std::string_view host, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  if (host.starts_with('[')) {
    // A bracketed host keeps a port it already has: "[::1]:2222" is returned as it is, while
    // "[::1]" with port 22 becomes "[::1]:22".
    const auto close = host.find(']');
    if (close != std::string_view::npos && host.substr(close + 1).starts_with(':') &&
        all_digits(host.substr(close + 2))) {
      return std::string(host);
    }
    return std::string(host) + ":" + port_text;
  }
  // This test must come before the search for a colon: "::1" ends in a colon and digits and would
  // otherwise pass for a host with port 1.
  if (is_ipv6_literal(host)) return "[" + std::string(host) + "]:" + port_text;
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos && all_digits(host.substr(colon + 1))) return std::string(host);
  return std::string(host) + ":" + port_text;
}

std::string host_without_user(std::string_view address) {
  const auto at = address.find('@');
  return std::string(at == std::string_view::npos ? address : address.substr(at + 1));
}

std::string host_key_algorithm_preference(const std::vector<KnownHost>& stored) {
  std::vector<std::string_view> order;
  // Skips names already listed, so the first mention fixes the position and several stored keys of
  // one type add nothing.
  const auto prefer = [&](std::string_view name) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  };
  for (const auto& known : stored) {
    if (known.key_type == "ssh-rsa") {
      // A stored "ssh-rsa" key can be proven by either signature algorithm, so both move forward,
      // the SHA-512 one first.
      prefer("rsa-sha2-512");
      prefer("rsa-sha2-256");
    } else if (std::find(kHostKeyAlgorithms.begin(), kHostKeyAlgorithms.end(), known.key_type) !=
               kHostKeyAlgorithms.end()) {
      prefer(std::find(kHostKeyAlgorithms.begin(), kHostKeyAlgorithms.end(), known.key_type)[0]);
    }
  }
  // The remaining algorithms follow in default order, so a server whose key type has changed can
  // still negotiate. With one stored "ecdsa-sha2-nistp256" key the list starts with that name,
  // followed by "ssh-ed25519".
  for (const auto name : kHostKeyAlgorithms) prefer(name);
  std::string out;
  for (const auto name : order) {
    if (!out.empty()) out.push_back(',');
    out.append(name);
  }
  return out;
}

}  // namespace korvelt
