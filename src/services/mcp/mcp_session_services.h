#pragma once
// What opening an MCP session needs besides the server: the secret store that holds the
// environment values, the HTTP client (absent, with the reason, when it could not be
// built), the limits, where a server's standard error goes, and the set of open sessions
// that exit ends. Filled once at start-up, then only read; safe from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/mcp/mcp_limits.h"
#include "services/mcp/session_set.h"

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
  // Receives a stdio server's standard error within its rate; ours when empty.
  std::function<void(std::string_view)> server_stderr;
  // Absent: sessions are not ended at exit (tests that build services by hand).
  std::shared_ptr<McpSessionSet> sessions;
};

}  // namespace korvelt
