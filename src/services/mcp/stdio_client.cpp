#include "services/mcp/stdio_client.h"

#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/text.h"
#include "app/utf8.h"
#include "records/json/document_reader.h"
#include "services/mcp/mcp_wire.h"
#include "services/mcp/output_lines.h"
#include "services/process/subprocess.h"

namespace korvelt {

namespace {

using mcp::LineFailure;

// What the server writes to its standard error reaches ours, as if it were inherited.
void pass_to_our_stderr(std::string_view chunk) {
  while (!chunk.empty()) {
    const ssize_t wrote = ::write(STDERR_FILENO, chunk.data(), chunk.size());
    if (wrote <= 0) return;
    chunk.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

AppError line_failure_error(LineFailure failure, std::size_t limit) {
  switch (failure) {
    case LineFailure::kTimedOut:
      return AppError::setup("MCP server timed out.");
    case LineFailure::kClosed:
      return AppError::setup("MCP server closed stdout.");
    case LineFailure::kTooLong:
      return AppError::setup("MCP read failed: a line of output is longer than " + std::to_string(limit) +
                             " bytes");
    case LineFailure::kTooMuch:
      break;
  }
  return AppError::setup("MCP read failed: more than " + std::to_string(2 * limit) +
                         " bytes of output are waiting unread");
}

ChildLaunch child_launch_of(const McpStdioLaunch& launch, const std::shared_ptr<mcp::OutputLines>& output) {
  ChildLaunch child;
  child.program = launch.program;
  child.args = launch.args;
  child.working_dir = launch.working_dir;
  for (const auto& [name, value] : launch.environment) child.environment.push_back(name + "=" + value);
  child.stdin_pipe = true;
  child.on_output = [output](OutputStream stream, std::string_view chunk) {
    if (stream == OutputStream::kStdout) {
      output->append(chunk);
    } else {
      pass_to_our_stderr(chunk);
    }
  };
  child.on_stream_end = [output](OutputStream stream) {
    if (stream == OutputStream::kStdout) output->end();
  };
  return child;
}

}  // namespace

Result<std::unique_ptr<McpStdioClient>> McpStdioClient::start(const McpStdioLaunch& launch,
                                                               const McpLimits& limits) {
  auto output = std::make_shared<mcp::OutputLines>(limits.max_message_bytes);
  auto child = Subprocess::spawn(child_launch_of(launch, output));
  if (!child) return fail(AppError::setup("Could not start MCP server: " + child.error()));
  return std::unique_ptr<McpStdioClient>(new McpStdioClient(std::move(*child), std::move(output), limits));
}

McpStdioClient::McpStdioClient(std::unique_ptr<Subprocess> child, std::shared_ptr<mcp::OutputLines> output,
                               McpLimits limits)
    : child_(std::move(child)), output_(std::move(output)), limits_(limits) {}

McpStdioClient::~McpStdioClient() {
  // Forced, without a word to the server: a session ends when its caller is done.
  child_->kill_group();
  (void)child_->wait_until(Subprocess::Clock::now() + limits_.close_wait);
  // Dropping the helper reaps the child even when a descendant still holds its pipes.
  child_.reset();
}

pid_t McpStdioClient::pid() const { return child_->pid(); }

Result<void> McpStdioClient::write_line(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message).push_back('\n');
  // Pipes carry no buffer of ours, so a written line needs no flush.
  if (auto wrote = child_->write_stdin(line); !wrote) return fail(AppError::setup("MCP write failed: " + wrote.error()));
  return {};
}

Result<void> McpStdioClient::notify(std::string_view method, const json::JsonValue& params) {
  return write_line(mcp::notification_text(method, params.get()));
}

Result<json::JsonValue> McpStdioClient::request(std::string_view method, const json::JsonValue& params) {
  const std::uint64_t id = next_id_++;
  if (auto wrote = write_line(mcp::request_text(id, method, params.get())); !wrote) return fail(wrote.error());
  return await_reply(id);
}

Result<json::JsonValue> McpStdioClient::await_reply(std::uint64_t id) {
  using Clock = Subprocess::Clock;
  const auto request_deadline = Clock::now() + limits_.request_timeout;
  while (true) {
    const auto deadline = std::min(Clock::now() + limits_.line_timeout, request_deadline);
    auto line = output_->next_line(deadline);
    if (!line) return fail(line_failure_error(line.error(), limits_.max_message_bytes));
    if (!is_valid_utf8(*line)) return fail(AppError::setup("MCP read failed: stream did not contain valid UTF-8"));
    const std::string trimmed = trim_text(*line);
    if (trimmed.empty()) continue;
    auto message = read_document<json::JsonValue>(trimmed);
    if (!message) return fail(AppError::setup("MCP JSON parse failed: " + message.error()));
    if (mcp::is_reply_to(message->get(), id)) return mcp::reply_result(message->get());
  }
}

}  // namespace korvelt
