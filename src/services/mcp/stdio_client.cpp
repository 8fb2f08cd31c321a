#include "services/mcp/stdio_client.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/utf8.h"
#include "records/json/document_reader.h"
#include "services/mcp/mcp_wire.h"
#include "services/mcp/output_lines.h"
#include "services/mcp/server_stderr.h"
#include "services/process/subprocess.h"

namespace korvelt {

namespace {

using mcp::LineFailure;
using Clock = Subprocess::Clock;

AppError line_failure_error(LineFailure failure, std::size_t limit) {
  switch (failure) {
    case LineFailure::kTimedOut:
      break;
    case LineFailure::kClosed:
      return AppError::setup("MCP server closed stdout.");
    case LineFailure::kTooLong:
      return AppError::setup("MCP read failed: a line of output is longer than " + std::to_string(limit) +
                             " bytes");
    case LineFailure::kAbandoned:
      return mcp_session_ended_error();
  }
  return AppError::setup("MCP server timed out.");
}

std::string server_label(const std::string& program) {
  const auto slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

ChildLaunch child_launch_of(const McpStdioLaunch& launch, const McpSessionServices& services,
                            const std::shared_ptr<mcp::OutputLines>& output) {
  ChildLaunch child;
  child.program = launch.program;
  child.args = launch.args;
  child.working_dir = launch.working_dir;
  for (const auto& [name, value] : launch.environment) child.environment.push_back(name + "=" + value);
  child.stdin_pipe = true;
  auto relay = std::make_shared<mcp::StderrRelay>(
      server_label(launch.program), services.limits.stderr_bytes_per_window, services.limits.stderr_window,
      services.server_stderr ? services.server_stderr : mcp::write_to_our_stderr);
  child.on_output = [output, relay](OutputStream stream, std::string_view chunk) {
    if (stream == OutputStream::kStdout) {
      output->append(chunk);
    } else {
      relay->pass(chunk);
    }
  };
  child.on_stream_end = [output, relay](OutputStream stream) {
    if (stream == OutputStream::kStdout) {
      output->end();
    } else {
      relay->end();
    }
  };
  return child;
}

}  // namespace

Result<std::unique_ptr<McpStdioClient>> McpStdioClient::start(const McpStdioLaunch& launch,
                                                               const McpSessionServices& services) {
  if (services.exits && services.exits->ended()) return fail(mcp_session_ended_error());
  auto output = std::make_shared<mcp::OutputLines>(services.limits.max_message_bytes);
  auto child = Subprocess::spawn(child_launch_of(launch, services, output));
  if (!child) return fail(AppError::setup("Could not start MCP server: " + child.error().text));
  std::unique_ptr<McpStdioClient> client(new McpStdioClient(std::move(*child), output, services.limits));
  // Ending frees every wait of the caller: its read, its write, and the reader's append.
  Subprocess* process = client->child_.get();
  auto end = [output, process] {
    output->abandon();
    process->cancel_stdin_writes();
    process->end_tree();
  };
  if (!ExitSet::join(services.exits, std::move(end), client->membership_)) {
    return fail(mcp_session_ended_error());  // dropping the client ends the child it started
  }
  return client;
}

McpStdioClient::McpStdioClient(std::unique_ptr<Subprocess> child, std::shared_ptr<mcp::OutputLines> output,
                               McpLimits limits)
    : child_(std::move(child)), output_(std::move(output)), limits_(limits) {}

McpStdioClient::~McpStdioClient() {
  // Out of the set first: no ender may run on what goes below.
  membership_.reset();
  // Forced, without a word to the server: a session ends when its caller is done. The
  // reader may be waiting to append: abandoning frees it, so it can reap the child.
  output_->abandon();
  child_->end_tree();
  (void)child_->wait_until(Clock::now() + limits_.close_wait);
  // Dropping the helper reaps the child even when a descendant still holds its pipes.
  child_.reset();
}

pid_t McpStdioClient::pid() const { return child_->pid(); }

Result<void> McpStdioClient::write_line(std::string_view message, Clock::time_point deadline) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message).push_back('\n');
  // Pipes carry no buffer of ours, so a written line needs no flush.
  auto wrote = child_->write_stdin(line, deadline, limits_.line_timeout);
  if (wrote) return {};
  switch (wrote.error().stop) {
    case StdinStop::kTimedOut:
      // A server that reads, but too slowly for the request's limit, has timed out.
      if (Clock::now() >= deadline) return fail(AppError::setup("MCP server timed out."));
      return fail(AppError::setup("MCP write failed: the server stopped reading its input"));
    case StdinStop::kCancelled:
      return fail(mcp_session_ended_error());
    case StdinStop::kFailed:
      break;
  }
  return fail(AppError::setup("MCP write failed: " + wrote.error().reason));
}

Result<void> McpStdioClient::notify(std::string_view method, const json::JsonValue& params) {
  return write_line(mcp::notification_text(method, params.get()), Clock::now() + limits_.request_timeout);
}

Result<json::JsonValue> McpStdioClient::request(std::string_view method, const json::JsonValue& params) {
  const std::uint64_t id = next_id_++;
  // One limit for the whole request, from before its first byte.
  const auto deadline = Clock::now() + limits_.request_timeout;
  if (auto wrote = write_line(mcp::request_text(id, method, params.get()), deadline); !wrote) {
    return fail(wrote.error());
  }
  return await_reply(id, deadline);
}

Result<json::JsonValue> McpStdioClient::await_reply(std::uint64_t id, Clock::time_point request_deadline) {
  while (true) {
    // A skipped line starts a new line wait, never a longer request.
    const auto deadline = std::min(Clock::now() + limits_.line_timeout, request_deadline);
    auto line = output_->next_line(deadline);
    if (!line) return fail(line_failure_error(line.error(), limits_.max_message_bytes));
    if (!is_valid_utf8(*line)) return fail(AppError::setup("MCP read failed: stream did not contain valid UTF-8"));
    const std::string trimmed = trim_text(*line);
    if (trimmed.empty()) continue;
    auto message = read_document<json::JsonValue>(trimmed);
    if (!message) return fail(AppError::setup("MCP JSON parse failed: " + message.error().text));
    if (mcp::is_reply_to(message->get(), id)) return mcp::reply_result(message->get());
  }
}

}  // namespace korvelt
