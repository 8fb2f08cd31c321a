#pragma once
// The saved inventory and preferences as the store returns them and the page receives
// them: hosts, groups, snippets, key pairs, trusted server keys and the settings. Plain
// data; timestamps are whole seconds since the Unix epoch.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/auth_method.h"
#include "records/enum_names.h"

namespace korvelt {

struct Host {
  std::string id;
  std::string label;
  std::string address;
  std::uint16_t port = 0;
  std::string username;
  std::optional<std::string> group_id;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  AuthMethod auth_method = AuthMethod::kPassword;
  std::optional<std::string> key_id;
  std::optional<std::string> color;
  std::optional<std::string> proxy_jump_host_id;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_used_at;
};

struct Group {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct Snippet {
  std::string id;
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

enum class KeyAlgorithm { kEd25519, kRsa, kEcdsa };

template <>
struct EnumNames<KeyAlgorithm> {
  static constexpr std::array<std::string_view, 3> kNames{"ed25519", "rsa", "ecdsa"};
};

// A stored key pair; the private half lives only in the secret store.
struct SshKey {
  std::string id;
  std::string name;
  std::string fingerprint;
  KeyAlgorithm algorithm = KeyAlgorithm::kEd25519;
  std::string public_key;
  std::string keychain_account;
  std::int64_t created_at = 0;
  // Not a column: a key read from its row counts as present until the secret store says otherwise.
  bool keychain_available = true;
};

// A trusted server host key. `algorithm` is the server's own name for it, not KeyAlgorithm.
struct KnownHost {
  std::string id;
  std::string address;
  std::string algorithm;
  std::string fingerprint;
  std::string key_type;
  std::int64_t first_seen_at = 0;
  std::int64_t last_seen_at = 0;
};

// The settings row "default" with the four values of its config document.
struct Settings {
  std::string id;
  std::string theme;
  std::string font_family;
  std::uint16_t font_size = 0;
  std::string cursor_style;
  std::uint32_t scrollback = 0;
  std::uint16_t default_port = 0;
  std::optional<std::string> default_user;
  bool confirm_disconnect = false;
  bool auto_update = false;
  bool telemetry = false;
  std::optional<std::string> local_shell;
  bool restore_tabs = true;
  bool reconnect_enabled = true;
  bool deploy_enabled = true;
};

}  // namespace korvelt
