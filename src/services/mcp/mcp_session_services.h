#pragma once
// What opening an MCP session needs besides the server: the secret store that holds the
// environment values, the HTTP client (absent, with the reason, when it could not be
// built) and the limits. Filled once at start-up, then only read; safe from any thread.

#include <memory>
#include <string>

#include "services/mcp/mcp_limits.h"

namespace korvelt {

class SecretStore;

namespace http {
class Client;
}

struct McpSessionServices {
  std::shared_ptr<const SecretStore> secrets;
  std::shared_ptr<const http::Client> http;
  std::string http_init_error;
  McpLimits limits;
};

}  // namespace korvelt
