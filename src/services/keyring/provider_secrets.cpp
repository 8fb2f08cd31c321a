/*
 * Maps a provider id, or a server id and variable name, to an account name and passes the call on
 * to the secret store. Writers trim the value, refuse bad names with an error and hand back the
 * store's own result. Readers turn a refusal or failure into an absent value. Variable names are
 * trimmed and checked alike in writing, reading and clearing, so the three meet at the same
 * account.
 */
#include "services/keyring/provider_secrets.h"

#include "records/input_checks.h"
#include "base/text.h"
#include "base/utf8.h"

namespace korvelt {

namespace {

// "#" separates a value's chunks from its account; a name holding it could reach them.
constexpr char kChunkSeparator = '#';

bool holds_chunk_separator(std::string_view part) { return part.find(kChunkSeparator) != std::string_view::npos; }

Result<void> check_provider_id(std::string_view provider_id) {
  if (holds_chunk_separator(provider_id)) return fail(AppError::validation("Provider id cannot contain \"#\"."));
  return {};
}

// The name ends the account, so the name rule also keeps "#" (a chunk's suffix) out.
Result<void> check_env_name(std::string_view name) { return check_environment_name(name); }

SecretRef provider_ref(std::string_view provider_id) { return secret_ref("ai:" + std::string(provider_id)); }

// The name must be trimmed already: server "s" and name "TOKEN" give "mcp:s:env:TOKEN", and a
// stray blank would address a different entry.
SecretRef env_ref(std::string_view server_id, std::string_view trimmed_name) {
  return secret_ref("mcp:" + std::string(server_id) + ":env:" + std::string(trimmed_name));
}

// Any failure and any value that is not UTF-8 read as nothing.
std::optional<std::string> read_text(const SecretStore& store, const SecretRef& ref) {
  auto value = store.get(ref);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<std::string> get_ai_provider_key(const SecretStore& store, std::string_view provider_id) {
  // An id with "#" can have no key, since the setter refuses it, so the store isn't asked.
  if (holds_chunk_separator(provider_id)) return std::nullopt;
  return read_text(store, provider_ref(provider_id));
}

Result<void> set_ai_provider_key(const SecretStore& store, std::string_view provider_id, std::string_view api_key) {
  // The key is trimmed before the empty test, so blanks alone are refused; nothing reaches the
  // store unless both checks pass.
  const std::string key = trim_text(api_key);
  if (key.empty()) return fail(AppError::validation("API key cannot be empty."));
  if (auto checked = check_provider_id(provider_id); !checked) return checked;
  return store.set(provider_ref(provider_id), key);
}

Result<void> clear_ai_provider_key(const SecretStore& store, std::string_view provider_id) {
  if (auto checked = check_provider_id(provider_id); !checked) return checked;
  return store.remove(provider_ref(provider_id));
}

Result<void> set_mcp_env_secret(const SecretStore& store, std::string_view server_id, std::string_view name,
                                std::string_view value) {
  const std::string trimmed_name = trim_text(name);
  const std::string trimmed_value = trim_text(value);
  if (trimmed_name.empty()) return fail(AppError::validation("Environment variable name is required."));
  if (auto checked = check_env_name(trimmed_name); !checked) return checked;
  if (trimmed_value.empty()) return fail(AppError::validation("Environment variable value is required."));
  return store.set(env_ref(server_id, trimmed_name), trimmed_value);
}

Result<void> clear_mcp_env_secret(const SecretStore& store, std::string_view server_id, std::string_view name) {
  const std::string trimmed_name = trim_text(name);
  if (auto checked = check_env_name(trimmed_name); !checked) return checked;
  return store.remove(env_ref(server_id, trimmed_name));
}

std::map<std::string, std::string> load_mcp_env_secrets(const SecretStore& store, std::string_view server_id,
                                                        const std::vector<std::string>& names) {
  std::map<std::string, std::string> environment;
  for (const auto& name : names) {
    std::string trimmed = trim_text(name);
    // A refused name is skipped without ending the loop, so the other variables still load.
    if (!check_env_name(trimmed)) continue;
    if (auto value = read_text(store, env_ref(server_id, trimmed))) {
      // Names that trim to the same text share one key: "A" and " A " both read the same account
      // and leave a single element.
      environment.insert_or_assign(std::move(trimmed), std::move(*value));
    }
  }
  return environment;
}

}  // namespace korvelt
