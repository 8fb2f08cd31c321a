#pragma once
// What a server host key is called and where it is filed: the three texts under which it
// is shown and stored, the address text of the known_hosts table, and the order of
// host-key algorithms that keeps an already trusted family first. Pure functions; safe
// from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_records.h"

namespace korvelt {

struct ServerKeyInfo {
  std::string algorithm;  // "ed25519", "rsa" or "ecdsa"
  std::string key_type;   // the key's SSH type name
  std::string fingerprint;  // "SHA256:" + unpadded Base64 of the blob's digest
};

// kClosing: the program's exit ended the question; nobody judged the key.
enum class HostKeyDecision { kAccept, kReject, kClosing };

// `blob` is the key in its SSH wire encoding, as servers send it. HOST_KEY
// "Unknown server key: ..." or "Unsupported server key algorithm: ...".
Result<ServerKeyInfo> describe_server_key(std::string_view blob);

// "SHA256:" + unpadded standard Base64 of SHA-256(blob).
std::string sha256_fingerprint(std::string_view blob);

// host:port, unless the host already names a port; IPv6 literals are bracketed so that
// keys of one port never count for another ("[fe80::1]:22").
std::string format_host_port(std::string_view host, std::uint16_t port);

// The part after the first "@" (the whole text without one).
std::string host_without_user(std::string_view address);

// The host-key algorithms offered to the server: those of the families already trusted
// for the address first, then the rest of the fixed list.
std::string host_key_algorithm_preference(const std::vector<KnownHost>& stored);

}  // namespace korvelt
