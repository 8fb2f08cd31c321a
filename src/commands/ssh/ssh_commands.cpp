/*
 * Carries the page's terminal traffic to the SSH service: opening and closing sessions, input,
 * sizes, the session list and host-key answers. Every handler finds the service first, then reads
 * its arguments, and returns the first rejection. Calls without a result of their own share one
 * helper that makes the null reply. The choice of thread at registration matters as much as the
 * handlers: a connect may wait for an answer that arrives as another command.
 */
#include "commands/ssh/ssh_commands.h"

#include "app/dispatcher.h"
#include "commands/shared_object.h"
#include "app/argument_reader.h"
#include "app/reply_body.h"
#include "records/session_record_json.h"
#include "services/ssh/resolved_auth.h"
#include "services/ssh/ssh_service.h"
#include "services/terminal/write_payload.h"

namespace korvelt {

namespace {

using ServicePtr = std::shared_ptr<SshService>;

// For service calls that yield nothing: success becomes a null body, so the page's call resolves
// without a value, and a failure becomes a rejection carrying the error.
CommandOutcome null_or_error(const Result<void>& result) {
  if (!result) return std::unexpected(reject(result.error()));
  return null_reply_body();
}

CommandOutcome ssh_connect(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto request = read_argument<ConnectRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  auto info = (*service)->connect_ssh_session(*request);
  // Comes before the result is checked, so the password is wiped from the request after a failed
  // connect as well as after a good one. The request must stay non-const for this.
  wipe_secret(request->password);
  if (!info) return std::unexpected(reject(info.error()));
  return json_reply_body(*info);
}

CommandOutcome ssh_disconnect(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto session_id = read_argument<std::string>(ctx, "sessionId");
  if (!session_id) return std::unexpected(session_id.error());
  return null_or_error((*service)->disconnect_session(*session_id));
}

// The data arrives as text and is decoded to what the session is to receive before it is passed
// on; sending the raw argument would type its encoded form.
CommandOutcome ssh_write(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto args = read_arguments<std::string, std::string>(ctx, "sessionId", "data");
  if (!args) return std::unexpected(args.error());
  const auto& [session_id, data] = *args;
  return null_or_error((*service)->write_session_data(session_id, decode_write_payload(data)));
}

// Columns come before rows throughout. Both are 16-bit numbers, 0 to 65535, so swapping them would
// compile and give the terminal the wrong shape.
CommandOutcome ssh_resize(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto args = read_arguments<std::string, std::uint16_t, std::uint16_t>(ctx, "sessionId", "cols", "rows");
  if (!args) return std::unexpected(args.error());
  const auto& [session_id, cols, rows] = *args;
  return null_or_error((*service)->resize_session(session_id, cols, rows));
}

// The list comes back as a plain value, not a result: once the service is found there is no error
// to report.
CommandOutcome sessions_list(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  return json_reply_body((*service)->list_sessions());
}

// Accept and reject differ only in the service method, so that method is a template parameter.
// Each instance is then an ordinary function with the signature the dispatcher takes, and both
// read the session id in the same way.
template <Result<void> (SshService::*Answer)(std::string_view)>
CommandOutcome answer_host_key(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto session_id = read_argument<std::string>(ctx, "sessionId");
  if (!session_id) return std::unexpected(session_id.error());
  return null_or_error(((**service).*Answer)(*session_id));
}

}  // namespace

void register_ssh_commands(Dispatcher& dispatcher) {
  // A connect may wait minutes for the user's host-key answer: not on the shared pool.
  dispatcher.add({"ssh_connect", CommandMode::kOwnThread, ssh_connect});
  dispatcher.add({"ssh_disconnect", CommandMode::kAsynchronous, ssh_disconnect});
  dispatcher.add({"ssh_write", CommandMode::kSynchronous, ssh_write});
  dispatcher.add({"ssh_resize", CommandMode::kSynchronous, ssh_resize});
  dispatcher.add({"sessions_list", CommandMode::kSynchronous, sessions_list});
  // The answers must not depend on the connect finishing: it waits on its own thread until one of
  // these two, run on the main thread, releases it. A connect on the main thread would block the
  // very answer it waits for.
  dispatcher.add({"ssh_accept_host_key", CommandMode::kSynchronous, answer_host_key<&SshService::accept_host_key>});
  dispatcher.add({"ssh_reject_host_key", CommandMode::kSynchronous, answer_host_key<&SshService::reject_host_key>});
}

}  // namespace korvelt
