#pragma once
// Secret texts (passwords, private keys, API keys) are overwritten before their memory is
// released, so a later allocation or a core dump does not show them. Stateless.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace korvelt {

void wipe_secret(std::string& text);
void wipe_secret(std::optional<std::string>& text);
// Every string value of a parsed document, at any depth (command arguments may carry a
// password or a key). Walks without recursion, so no nesting can exhaust the stack.
void wipe_secret_strings(nlohmann::json& document);

}  // namespace korvelt
