#pragma once
// One MCP session with a server started as a child process: one compact JSON message per
// line on its standard input, its answers read line by line from its standard output
// (standard error goes to ours at a bounded rate). A request is bounded as a whole from
// its first byte written: writing waits for a server that stops reading only so long,
// and lines that do not answer it (notifications, progress) are read and skipped without
// extending it. The child runs in a process group of its own; when the session ends, by
// close, by failure or by the program's exit (the session set), the group is killed and
// the child reaped, so no server outlives its session. Owned and used by one caller at a
// time; the child's output is collected by the process helper's reader thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_set.h"
#include "base/app_error.h"
#include "records/json/json_value.h"
#include "services/mcp/mcp_limits.h"
#include "services/mcp/mcp_session_services.h"

namespace korvelt {

class Subprocess;

namespace mcp {
class OutputLines;
}

struct McpStdioLaunch {
  std::string program;  // as stored; looked up on PATH when it holds no "/"
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  std::map<std::string, std::string> environment;  // set on top of ours
};

class McpStdioClient {
 public:
  // SETUP "Could not start MCP server: {reason}", or the closing sentence once the
  // program is closing.
  static Result<std::unique_ptr<McpStdioClient>> start(const McpStdioLaunch& launch,
                                                       const McpSessionServices& services);
  ~McpStdioClient();
  McpStdioClient(const McpStdioClient&) = delete;
  McpStdioClient& operator=(const McpStdioClient&) = delete;

  // Sends the request with the next id and waits for the line that answers it.
  Result<json::JsonValue> request(std::string_view method, const json::JsonValue& params);
  Result<void> notify(std::string_view method, const json::JsonValue& params);
  // One message and its line feed, written by `deadline`; SETUP "MCP write failed: {reason}".
  Result<void> write_line(std::string_view message, std::chrono::steady_clock::time_point deadline);

  pid_t pid() const;

 private:
  McpStdioClient(std::unique_ptr<Subprocess> child, std::shared_ptr<mcp::OutputLines> output, McpLimits limits);
  Result<json::JsonValue> await_reply(std::uint64_t id, std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<Subprocess> child_;
  std::shared_ptr<mcp::OutputLines> output_;
  McpLimits limits_;
  ExitSet::Membership membership_;
  std::uint64_t next_id_ = 1;
};

}  // namespace korvelt
