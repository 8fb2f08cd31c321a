#pragma once
// The messages of a session's command queue and the replies some of them carry. A
// command belongs to the queue once sent and to the session thread once taken; a reply's
// future belongs to the caller that queued it. A future whose promise is dropped without
// a value (std::future_error, broken promise) means the session went away.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "records/port_forward_records.h"
#include "services/ssh/exec/exec_capture.h"

namespace korvelt {

inline constexpr std::string_view kExecCancelled = "Cancelled by user.";

struct SftpUploadRequest {
  std::filesystem::path local_dir;
  std::string remote_dir;
  std::vector<std::string> excludes;
};

struct SftpUploadSummary {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

using ExecReply = std::future<Result<RemoteExecOutput>>;
using SftpUploadReply = std::future<Result<SftpUploadSummary>>;

struct WriteCommand {
  std::string bytes;
};

// Raw values; the session thread applies the terminal size rule.
struct ResizeCommand {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct DisconnectCommand {};

struct StartForwardCommand {
  PortForwardRule rule;
};

struct StopForwardCommand {
  std::string forward_id;
};

struct ApplyForwardsCommand {};

struct ExecCommand {
  std::string command;
  std::uint64_t timeout_ms = 0;
  std::uint64_t max_output_bytes = 0;
  std::shared_ptr<ExecOutputSink> sink;
  std::promise<Result<RemoteExecOutput>> reply;
  // Raised by the caller to close the channel and answer kExecCancelled; may be null.
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct SftpUploadCommand {
  SftpUploadRequest request;
  // Raised by the caller to stop the upload between two of its steps; may be null.
  std::shared_ptr<std::atomic<bool>> cancel;
  std::promise<Result<SftpUploadSummary>> reply;
};

using SessionCommand = std::variant<WriteCommand, ResizeCommand, DisconnectCommand, StartForwardCommand,
                                    StopForwardCommand, ApplyForwardsCommand, ExecCommand, SftpUploadCommand>;

}  // namespace korvelt
