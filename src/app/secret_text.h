#pragma once
// Secret texts (passwords, private keys, API keys) are overwritten before their memory is
// released, so a later allocation or a core dump does not show them. Stateless.

#include <optional>
#include <string>

namespace korvelt {

void wipe_secret(std::string& text);
void wipe_secret(std::optional<std::string>& text);

}  // namespace korvelt
