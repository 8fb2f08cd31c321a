#pragma once
// The assistant's secrets in the secret store: a model provider's API key under
// "ai:{provider}" and an MCP server's environment values under
// "mcp:{server}:env:{NAME}". The reading helpers never fail: a secret that cannot be read
// counts as one never stored. Stateless; they block on the store like its own calls.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "services/keyring/secret_store.h"

namespace korvelt {

std::optional<std::string> get_ai_provider_key(const SecretStore& store, std::string_view provider_id);
Result<void> set_ai_provider_key(const SecretStore& store, std::string_view provider_id, std::string_view api_key);
Result<void> clear_ai_provider_key(const SecretStore& store, std::string_view provider_id);

Result<void> set_mcp_env_secret(const SecretStore& store, std::string_view server_id, std::string_view name,
                                std::string_view value);
Result<void> clear_mcp_env_secret(const SecretStore& store, std::string_view server_id, std::string_view name);
// Trimmed name -> value for every name whose value can be read.
std::map<std::string, std::string> load_mcp_env_secrets(const SecretStore& store, std::string_view server_id,
                                                        const std::vector<std::string>& names);

}  // namespace korvelt
