/*
 * Connects the local terminal commands to the shared LocalPtyService, which owns the sessions;
 * nothing is kept here between calls. Opening a terminal replies with its info, and the write,
 * resize and close commands name their session by "sessionId". Each handler looks the service up
 * before it reads arguments, and service errors come back as rejections.
 */
#include "commands/local_pty/local_pty_commands.h"

#include "app/dispatcher.h"
#include "commands/shared_object.h"
#include "app/argument_reader.h"
#include "records/local_pty_input_readers.h"
#include "records/local_pty_record_writers.h"
#include "app/reply_body.h"
#include "services/local_pty/local_pty_service.h"
#include "services/terminal/write_payload.h"

namespace korvelt {

namespace {

// For service calls that have nothing to return: success becomes a null reply and an error becomes
// a rejection.
CommandOutcome null_or_error(const Result<void>& result) {
  if (!result) return std::unexpected(reject(result.error()));
  return null_reply_body();
}

CommandOutcome local_pty_open(const CommandContext& ctx) {
  auto service = read_shared_object<LocalPtyService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto request = read_argument<OpenLocalPtyRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  // Size and shell go to the service as read, with no defaults or limits applied here.
  auto info = (*service)->open_local_pty(request->cols, request->rows, request->shell);
  if (!info) return std::unexpected(reject(info.error()));
  return json_reply_body(*info);
}

// Plain text is written as its UTF-8 bytes; only the explicit "base64:" form is decoded,
// so a typed word that happens to be valid Base64 still arrives as typed.
CommandOutcome local_pty_write(const CommandContext& ctx) {
  auto service = read_shared_object<LocalPtyService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto args = read_arguments<std::string, std::string>(ctx, "sessionId", "data");
  if (!args) return std::unexpected(args.error());
  const auto& [session_id, data] = *args;
  // With "base64:aGk=" the terminal receives the two bytes "hi", while "aGk=" without the prefix
  // arrives as those four characters.
  return null_or_error((*service)->write_local_pty(session_id, decode_write_payload(data)));
}

CommandOutcome local_pty_resize(const CommandContext& ctx) {
  auto service = read_shared_object<LocalPtyService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  // Columns come before rows here and in the service call. Both are 16-bit numbers, so the
  // compiler would not catch a swap.
  auto args = read_arguments<std::string, std::uint16_t, std::uint16_t>(ctx, "sessionId", "cols", "rows");
  if (!args) return std::unexpected(args.error());
  const auto& [session_id, cols, rows] = *args;
  return null_or_error((*service)->resize_local_pty(session_id, cols, rows));
}

CommandOutcome local_pty_close(const CommandContext& ctx) {
  auto service = read_shared_object<LocalPtyService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto session_id = read_argument<std::string>(ctx, "sessionId");
  if (!session_id) return std::unexpected(session_id.error());
  return null_or_error((*service)->close_local_pty(*session_id));
}

CommandOutcome local_pty_list(const CommandContext& ctx) {
  auto service = read_shared_object<LocalPtyService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  // The list is not wrapped in a Result, so there is no error to check and it goes straight into
  // the reply.
  return json_reply_body((*service)->list_local_ptys());
}

}  // namespace

// All five are registered as synchronous, unlike the inventory and key commands, which are
// asynchronous. Keep the mode the same for write, resize and close, since they act on the same
// sessions.
void register_local_pty_commands(Dispatcher& dispatcher) {
  dispatcher.add({"local_pty_open", CommandMode::kSynchronous, local_pty_open});
  dispatcher.add({"local_pty_write", CommandMode::kSynchronous, local_pty_write});
  dispatcher.add({"local_pty_resize", CommandMode::kSynchronous, local_pty_resize});
  dispatcher.add({"local_pty_close", CommandMode::kSynchronous, local_pty_close});
  dispatcher.add({"local_pty_list", CommandMode::kSynchronous, local_pty_list});
}

}  // namespace korvelt
