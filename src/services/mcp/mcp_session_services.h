#pragma once
// What opening an MCP session needs besides the server: the secret store that holds the
// environment values, the HTTP client (absent, with the reason, when it could not be
// built), the limits, where a server's standard error goes, and the program's exit set
// that ends open sessions. Filled once at start-up, then only read; safe from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/exit_set.h"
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
  // Receives a stdio server's standard error within its rate; ours when empty.
  std::function<void(std::string_view)> server_stderr;
  // The program's exit set, where every session registers. Absent: sessions are not
  // ended at exit (tests that build services by hand).
  std::shared_ptr<ExitSet> exits;
};

// SETUP: what a session's caller gets when exit ended it, or when it would open after.
AppError mcp_session_ended_error();

}  // namespace korvelt
