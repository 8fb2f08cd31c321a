/*
 * Routes each file operation to the local, SFTP or FTP code by the endpoint's protocol. Requests
 * are checked before any work starts, and FTP endpoints are validated into a target before the
 * list, create and delete tasks. A copy with a local side is a single leg; one between two remote
 * sides is downloaded to a staging folder and then sent on through copy_into, the same function
 * that serves copies from this computer.
 */
#include "services/files/file_operations.h"

#include <filesystem>

#include "base/local_file_error.h"
#include "base/text.h"
#include "services/files/file_listing.h"
#include "services/files/file_paths.h"
#include "services/files/ftp_files.h"
#include "services/files/local_files.h"
#include "services/files/sftp_files.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChooseProtocol = "Choose this computer, a saved server, or FTP.";
constexpr const char* kIntoItself = "Cannot copy a folder into itself. Open a different destination folder.";

bool is_known(const std::string& protocol) { return protocol == "local" || protocol == "sftp" || protocol == "ftp"; }

// The path text that the same-endpoint test compares.
Result<std::string> compared_path(const std::string& protocol, const std::string& path) {
  // Remote paths are only normalized as text, while a local path has to resolve and can fail. Both
  // sides of the test must come through here to be comparable.
  if (protocol != "local") return normalize_remote_path(path);
  auto resolved = resolve_local_path(path);
  if (!resolved) return fail(std::move(resolved.error()));
  return path_text(*resolved);
}

// True when the destination is the item itself or lies beneath it. Both texts are normalized
// first, so different spellings of one path do not defeat the comparison.
bool folder_holds(const std::string& item_text, const std::string& destination_text) {
  std::string item = normalize_remote_path(item_text);
  const std::string destination = normalize_remote_path(destination_text);
  // The root holds every destination, so it is answered before trailing slashes are stripped.
  if (item == "/") return true;
  while (!item.empty() && item.back() == '/') item.pop_back();
  // The added slash limits the match to whole path components: "/srv/app" holds "/srv/app/old" but
  // not "/srv/app2".
  return destination == item || destination.starts_with(item + "/");
}

FileEndpoint local_endpoint(const fs::path& folder) {
  FileEndpoint endpoint;
  endpoint.protocol = "local";
  endpoint.path = path_text(folder);
  return endpoint;
}

// The first leg keeps the source and items of the request and changes only where they land.
TransferRequest staging_request(const TransferRequest& request, const fs::path& staging) {
  TransferRequest leg = request;
  leg.destination = local_endpoint(staging);
  return leg;
}

// Lists only the top level of the staging folder, each entry becoming one item of the second leg;
// a folder is named as a whole, not walked.
Result<std::vector<TransferItem>> staged_items(const fs::path& staging) {
  std::vector<TransferItem> items;
  std::error_code error;
  fs::directory_iterator it(staging, error);
  if (error) return fail(local_file_app_error("Could not read the temporary copy", error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    // The status is taken without following links, so a link to a folder is passed on as "file".
    const bool folder = fs::is_directory(it->symlink_status(error));
    items.push_back({path_text(it->path()), path_text(it->path().filename()), folder ? "directory" : "file"});
  }
  // A read that stopped early must fail here, or the second leg would send only part of the copy
  // and report success.
  if (error) return fail(local_file_app_error("Could not read the temporary copy", error));
  return items;
}

// Chooses by destination alone, so the items must already be on this computer: either the user's
// own selection or the staged copy.
Result<TransferSummary> copy_into(const FileServices& services, const TransferRequest& request) {
  const std::string& protocol = request.destination.protocol;
  if (protocol == "local") return copy_local_items(request, services.options.limits);
  if (protocol == "sftp") return upload_to_sftp(services, request);
  if (protocol == "ftp") return upload_to_ftp(request, services.options);
  return fail(AppError::validation("That destination cannot receive files."));
}

// Runs the two legs in order. The staging object must stay alive until the second leg returns,
// because that leg reads its files from the staging path.
Result<TransferSummary> copy_through_staging(const FileServices& services, const TransferRequest& request) {
  auto staging = StagingFolder::create();
  if (!staging) return fail(std::move(staging.error()));
  const TransferRequest first = staging_request(request, staging->path());
  Result<TransferSummary> fetched = request.source.protocol == "ftp"  ? download_from_ftp(first, services.options)
                                    : request.source.protocol == "sftp" ? download_from_sftp(services, first)
                                    : fail(AppError::validation("That source cannot be copied."));
  // A failed download ends the copy before anything is sent to the destination.
  if (!fetched) return fetched;
  auto items = staged_items(staging->path());
  if (!items) return fail(std::move(items.error()));
  // The items are rebuilt from what really arrived, since the original paths belong to the remote
  // source.
  const TransferRequest second{local_endpoint(staging->path()), std::move(*items), request.destination};
  auto sent = copy_into(services, second);
  // Names the first leg could not bring over are still passed over in the whole copy.
  if (sent) {
    // With 2 items skipped on the way in and 1 on the way out, the summary reports 3. The first
    // leg's message replaces the second's.
    sent->skipped += fetched->skipped;
    sent->message = fetched->message;
  }
  return sent;
}

}  // namespace

// Equal keys mean the same endpoint to check_transfer_request. Every local path shares one key
// because folders are not part of it; they are compared separately.
std::string endpoint_key(const FileEndpoint& endpoint) {
  if (endpoint.protocol == "local") return "local";
  if (endpoint.protocol == "sftp") return "sftp:" + endpoint.host_id.value_or("");
  if (endpoint.protocol == "ftp") {
    // A missing port counts as 21, so an endpoint that leaves it out matches one that spells it
    // out. Spaces around the address and user name are ignored.
    return "ftp:" + trim_text(endpoint.address.value_or("")) + ":" + std::to_string(endpoint.port.value_or(21)) +
           ":" + trim_text(endpoint.username.value_or(""));
  }
  return endpoint.protocol;
}

Result<void> check_transfer_request(const TransferRequest& request) {
  if (request.items.empty()) return fail(AppError::validation("Select at least one file or folder to copy."));
  // Different endpoints cannot hold each other's folders, so the path tests are skipped.
  if (endpoint_key(request.source) != endpoint_key(request.destination)) return {};
  auto destination = compared_path(request.destination.protocol, request.destination.path);
  if (!destination) return fail(std::move(destination.error()));
  for (const TransferItem& item : request.items) {
    auto item_text = compared_path(request.destination.protocol, item.path);
    if (!item_text) return fail(std::move(item_text.error()));
    // An item of whatever kind is refused when its path equals the destination; only folders are
    // also refused for holding it. Copying the file "/a/b" into "/a" passes.
    const bool refused = *item_text == *destination ||
                         (kind_is_folder(item.kind) && folder_holds(*item_text, *destination));
    if (refused) return fail(AppError::validation(kIntoItself));
  }
  return {};
}

Result<FileListing> list_files(const FileServices& services, const FileEndpoint& endpoint) {
  if (endpoint.protocol == "ftp") {
    auto target = validate_ftp_endpoint(endpoint);
    if (!target) return fail(std::move(target.error()));
    return ftp_list_task(*target, endpoint.path, services.options);
  }
  if (endpoint.protocol == "sftp") {
    // The listing carries this normalized path back, so the caller sees the path that was actually
    // read.
    const std::string path = normalize_remote_path(endpoint.path);
    auto session = open_endpoint_sftp(services, endpoint);
    if (!session) return fail(std::move(session.error()));
    auto listing = sftp_list_dir(*session, path, services.options.limits.listing_limit);
    if (!listing) return fail(std::move(listing.error()));
    return FileListing{path, std::move(listing->entries), listing->truncated};
  }
  if (endpoint.protocol == "local") return list_local_folder(endpoint.path, services.options.limits.listing_limit);
  return fail(AppError::validation(kChooseProtocol));
}

Result<void> make_folder(const FileServices& services, const MkdirRequest& request) {
  // The name is checked before the protocol is looked at, so a bad one is refused without
  // contacting a server.
  auto name = validate_file_name(request.name);
  if (!name) return fail(std::move(name.error()));
  const FileEndpoint& endpoint = request.endpoint;
  if (endpoint.protocol == "ftp") {
    auto target = validate_ftp_endpoint(endpoint);
    if (!target) return fail(std::move(target.error()));
    return ftp_mkdir_task(*target, endpoint.path, *name, services.options);
  }
  if (endpoint.protocol == "local") return create_local_folder(endpoint.path, *name);
  if (endpoint.protocol == "sftp") return sftp_make_folder(services, endpoint, *name);
  return fail(AppError::validation(kChooseProtocol));
}

Result<void> delete_files(const FileServices& services, const DeleteRequest& request) {
  if (request.items.empty()) return fail(AppError::validation("Select at least one file or folder to delete."));
  const FileEndpoint& endpoint = request.endpoint;
  if (endpoint.protocol == "ftp") {
    auto target = validate_ftp_endpoint(endpoint);
    if (!target) return fail(std::move(target.error()));
    return ftp_delete_task(*target, request.items, services.options);
  }
  if (endpoint.protocol == "sftp") return delete_sftp_items(services, endpoint, request.items);
  // Only the items matter here; the endpoint's own path is not consulted.
  if (endpoint.protocol == "local") return delete_local_items(request.items);
  return fail(AppError::validation(kChooseProtocol));
}

Result<TransferSummary> transfer_files(const FileServices& services, const TransferRequest& request) {
  // The request check comes before the protocol check, so an empty selection is reported first
  // even when a protocol is unknown.
  if (auto checked = check_transfer_request(request); !checked) return fail(std::move(checked.error()));
  const std::string& from = request.source.protocol;
  const std::string& to = request.destination.protocol;
  if (!is_known(from) || !is_known(to)) {
    return fail(AppError::validation("Choose this computer, a saved server, or FTP on both sides."));
  }
  // A local source needs no download, whatever the destination, so this also covers local to
  // local.
  if (from == "local") return copy_into(services, request);
  if (to == "local") {
    return from == "sftp" ? download_from_sftp(services, request) : download_from_ftp(request, services.options);
  }
  // Only remote to remote is left here, even when both sides are the same server.
  return copy_through_staging(services, request);
}

}  // namespace korvelt
