/*
 * Carries file browser and SFTP requests from the dispatcher to the file services and turns the
 * results into replies. Each handler reads its arguments first, then gathers the pool, secret
 * store and transfer options through take_parts, then calls the service; the first step that fails
 * ends the command with its rejection. Registration pairs each handler with a function that works
 * out a lane from the raw JSON arguments, and the lane decides which calls queue behind each
 * other.
 */
#include "commands/files/files_commands.h"

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "commands/shared_object.h"
#include "app/argument_reader.h"
#include "records/file_record_json.h"
#include "app/reply_body.h"
#include "services/files/file_operations.h"
#include "services/files/file_paths.h"
#include "services/files/sftp_files.h"
#include "services/keyring/secret_store.h"
#include "services/ssh/resolved_auth.h"
#include "storage/app_state.h"

namespace korvelt {

namespace {

using inventory::reply;

// Ceiling for sftp_read_file: a caller may ask for less through maxBytes, but not for more.
constexpr std::uint64_t kReadLimit = 64000;
constexpr std::size_t kDirectoryListLimit = 200;

// The secret store first, whatever the request; then the store; then the limits.
struct FileCommandParts {
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<AppState> state;
  std::shared_ptr<FileTransferOptions> options;

  // Dereferences all three pointers without a check, so call it only on parts that take_parts
  // returned successfully.
  FileServices services() const { return {state->pool, *secrets, *options}; }
};

std::expected<FileCommandParts, Rejection> take_parts(const CommandContext& ctx) {
  FileCommandParts parts;
  parts.secrets = ctx.app.registry().find<SecretStore>();
  if (!parts.secrets) return std::unexpected(reject(AppError::setup("Keyring is not initialised.")));
  auto state = read_shared_object<AppState>(ctx, "state");
  if (!state) return std::unexpected(state.error());
  parts.state = std::move(*state);
  auto options = ctx.app.registry().find<FileTransferOptions>();
  // The registered options are copied, or defaults are made when none are registered, because the
  // next line writes to them: the exit set goes into this call's own copy and the shared object
  // stays unchanged.
  parts.options = options ? std::make_shared<FileTransferOptions>(*options) : std::make_shared<FileTransferOptions>();
  parts.options->exits = ctx.app.exit_set();
  return parts;
}

// Clears the password only; the other endpoint fields stay readable. A transfer has two endpoints
// and needs one call for each.
void wipe(FileEndpoint& endpoint) { wipe_secret(endpoint.password); }

CommandOutcome files_list(const CommandContext& ctx) {
  auto endpoint = read_argument<FileEndpoint>(ctx, "endpoint");
  if (!endpoint) return std::unexpected(endpoint.error());
  auto parts = take_parts(ctx);
  if (!parts) return std::unexpected(parts.error());
  auto listing = list_files(parts->services(), *endpoint);
  // Must follow list_files, which still needs the password, and comes before the result is looked
  // at, so a failed listing clears it too. The other endpoint handlers keep the same order.
  wipe(*endpoint);
  return reply(listing);
}

CommandOutcome files_mkdir(const CommandContext& ctx) {
  auto request = read_argument<MkdirRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  auto parts = take_parts(ctx);
  if (!parts) return std::unexpected(parts.error());
  auto made = make_folder(parts->services(), *request);
  wipe(request->endpoint);
  return reply(made);
}

CommandOutcome files_delete(const CommandContext& ctx) {
  auto request = read_argument<DeleteRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  auto parts = take_parts(ctx);
  if (!parts) return std::unexpected(parts.error());
  auto deleted = delete_files(parts->services(), *request);
  wipe(request->endpoint);
  return reply(deleted);
}

CommandOutcome files_transfer(const CommandContext& ctx) {
  auto request = read_argument<TransferRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  auto parts = take_parts(ctx);
  if (!parts) return std::unexpected(parts.error());
  auto summary = transfer_files(parts->services(), *request);
  wipe(request->source);
  wipe(request->destination);
  return reply(summary);
}

CommandOutcome sftp_list_directory(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "hostId", "remotePath");
  if (!args) return std::unexpected(args.error());
  // Two layers: the outer result fails when the argument can't be read, the inner optional is
  // empty when no password was given.
  auto password = read_optional_argument<std::string>(ctx, "password");
  if (!password) return std::unexpected(password.error());
  auto parts = take_parts(ctx);
  if (!parts) return std::unexpected(parts.error());
  const auto& [host_id, remote_path] = *args;
  auto session = sftp_open_for_host(parts->services(), host_id, std::move(*password));
  if (!session) return std::unexpected(reject(session.error()));
  auto listing = sftp_list_dir(*session, normalize_remote_path(remote_path), kDirectoryListLimit);
  if (!listing) return std::unexpected(reject(listing.error()));
  // Only the entries go into the reply, not the whole listing object.
  return json_reply_body(listing->entries);
}

CommandOutcome sftp_read_file(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "hostId", "remotePath");
  if (!args) return std::unexpected(args.error());
  auto password = read_optional_argument<std::string>(ctx, "password");
  if (!password) return std::unexpected(password.error());
  auto max_bytes = read_optional_argument<std::uint64_t>(ctx, "maxBytes");
  if (!max_bytes) return std::unexpected(max_bytes.error());
  auto parts = take_parts(ctx);
  if (!parts) return std::unexpected(parts.error());
  const auto& [host_id, remote_path] = *args;
  // The smaller of maxBytes and kReadLimit: 1000 gives 1000, 100000 gives 64000, and an absent
  // value gives 64000. A maxBytes of 0 is kept as 0, not read as "no limit".
  const std::uint64_t limit = *max_bytes && **max_bytes < kReadLimit ? **max_bytes : kReadLimit;
  auto session = sftp_open_for_host(parts->services(), host_id, std::move(*password));
  if (!session) return std::unexpected(reject(session.error()));
  return reply(sftp_read_text(*session, normalize_remote_path(remote_path), limit));
}

// Gives a shared null for a missing key or a value that is no object, so lookups can be nested:
// with no "request", member(member(args, "request"), "endpoint") is null and nothing throws. The
// result is a reference into value, so value must outlive it.
const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  static const nlohmann::json kNone;
  if (!value.is_object()) return kNone;
  const auto found = value.find(key);
  return found == value.end() ? kNone : *found;
}

// Strings come back without quotes and anything else as its JSON text, so port 22 and port "22"
// both give "22", and a missing member gives "null".
std::string text_member(const nlohmann::json& value, const char* key) {
  const auto& found = member(value, key);
  return found.is_string() ? found.get<std::string>() : found.dump();
}

// The server an endpoint reaches (or "local"): calls that wait on one server queue behind
// each other, never behind another server or the local disk.
std::string peer_of(const nlohmann::json& endpoint) {
  const std::string protocol = text_member(endpoint, "protocol");
  if (protocol == "local") return protocol;
  // A saved host is named by its id alone: protocol "sftp" with hostId "h1" gives "sftp host h1",
  // whatever address the endpoint also carries. Without a string hostId, address and port name the
  // server, as in "sftp nas:22".
  if (const auto& host = member(endpoint, "hostId"); host.is_string()) {
    return protocol + " host " + host.get<std::string>();
  }
  return protocol + " " + text_member(endpoint, "address") + ":" + text_member(endpoint, "port");
}

// The kind of peer an endpoint waits on (its protocol); none for the local disk.
std::string peer_kind_of(const nlohmann::json& endpoint) {
  const std::string protocol = text_member(endpoint, "protocol");
  return protocol == "local" ? std::string() : protocol;
}

}  // namespace

void register_files_commands(Dispatcher& dispatcher) {
  // Listings and changes share the lane of their server; copies take a lane of their own
  // so a long copy leaves the browsing of both sides alone.
  // The local disk is no peer: its lanes never wait behind servers.
  const CommandLaneOf endpoint_lane = [](const nlohmann::json& args) {
    const auto& endpoint = member(args, "endpoint");
    return CommandLane{peer_kind_of(endpoint), "files " + peer_of(endpoint)};
  };
  // Same lane names as endpoint_lane, but these commands nest the endpoint inside "request". A
  // listing and a delete on host h1 both get "files sftp host h1".
  const CommandLaneOf request_lane = [](const nlohmann::json& args) {
    const auto& endpoint = member(member(args, "request"), "endpoint");
    return CommandLane{peer_kind_of(endpoint), "files " + peer_of(endpoint)};
  };
  const CommandLaneOf transfer_lane = [](const nlohmann::json& args) {
    const auto& source = member(member(args, "request"), "source");
    const auto& destination = member(member(args, "request"), "destination");
    // The source's protocol wins, and the destination's counts only when the source is local. A
    // copy from local to sftp has kind "sftp", and one from local to local has an empty kind.
    const std::string kind = peer_kind_of(source);
    return CommandLane{kind.empty() ? peer_kind_of(destination) : kind,
                       "copy " + peer_of(source) + " to " + peer_of(destination)};
  };
  dispatcher.add({"files_list", CommandMode::kBlocking, files_list, endpoint_lane});
  dispatcher.add({"files_mkdir", CommandMode::kBlocking, files_mkdir, request_lane});
  dispatcher.add({"files_delete", CommandMode::kBlocking, files_delete, request_lane});
  dispatcher.add({"files_transfer", CommandMode::kBlocking, files_transfer, transfer_lane});
  // The prefix has to match what endpoint_lane builds for a saved sftp host, "files " plus "sftp
  // host " plus the id, so that these two commands share the lane of the browser's calls to that
  // host.
  const CommandLaneOf host_lane = lane_by_argument("sftp", "files sftp host ", "hostId");
  dispatcher.add({"sftp_list_directory", CommandMode::kBlocking, sftp_list_directory, host_lane});
  dispatcher.add({"sftp_read_file", CommandMode::kBlocking, sftp_read_file, host_lane});
}

}  // namespace korvelt
