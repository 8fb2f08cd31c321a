/*
 * Runs each FTP command as one task on its own connection: connect, wrap the client in a session,
 * do the work, and let the session's destructor send QUIT. The folder walkers borrow the session's
 * client, so the session is declared before them and outlives them. upload_to_ftp and
 * download_from_ftp turn a request into a checked target and resolved local paths before handing
 * over to their tasks. A task stops at its first failure, and nothing here undoes the items
 * already handled.
 */
#include "services/files/ftp_files.h"

#include "base/logger.h"
#include "services/files/file_paths.h"
#include "services/files/ftp/ftp_delete_tree.h"
#include "services/files/ftp/ftp_download_source.h"
#include "services/files/ftp/ftp_folder_listing.h"
#include "services/files/ftp/ftp_session.h"
#include "services/files/ftp/ftp_task_errors.h"
#include "services/files/ftp/ftp_upload_target.h"
#include "services/files/local_files.h"
#include "services/files/local_tree_upload.h"
#include "services/files/target_folder.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilesLogTarget = "korvelt_terminal_lib::files";

}  // namespace

Result<FileListing> ftp_list_task(const FtpTarget& target, const std::string& path, const FileTransferOptions& options) {
  // The session lives inside the lambda, so an exception destroys it, and QUIT is sent, before
  // run_ftp_task turns the exception into a failure.
  return run_ftp_task([&]() -> Result<FileListing> {
    const std::string folder = normalize_remote_path(path);
    // The check follows normalizing, so it sees the very string that goes to the server.
    if (auto checked = check_ftp_path(folder); !checked) return fail(std::move(checked.error()));
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    FtpSession session(std::move(*client));
    const std::size_t limit = options.limits.listing_limit;
    auto listed = ftp_list_folder(session.client(), folder, folder, limit);
    // A server that stalled or broke off has nothing more to say: no second try.
    if (!listed && session->broken()) {
      return fail(ftp_failure("Could not list FTP directory " + folder, listed.error()));
    }
    if (!listed) {
      // A second way for a server that refuses LIST with a path: enter the folder, then list the
      // current one.
      if (auto entered = session->change_folder(folder); !entered) {
        return fail(
            ftp_refusal(ftp_failure("Could not open FTP directory " + folder, entered.error()), folder, entered.error()));
      }
      // LIST gets no path this time, but the folder is still passed as the base for the entries'
      // paths.
      listed = ftp_list_folder(session.client(), std::nullopt, folder, limit);
      if (!listed) return fail(ftp_failure("Could not list FTP directory " + folder, listed.error()));
    }
    RemoteListing listing = std::move(*listed);
    // Just the count is logged, not the names.
    if (listing.skipped > 0) {
      log::warn(kFilesLogTarget, "ftp listing names skipped",
                 {{"affected", std::to_string(listing.skipped)}});
    }
    return FileListing{folder, std::move(listing.entries), listing.truncated};
  });
}

Result<void> ftp_mkdir_task(const FtpTarget& target, const std::string& path, const std::string& name,
                            const FileTransferOptions& options) {
  return run_ftp_task([&]() -> Result<void> {
    auto accepted = validate_file_name(name);
    if (!accepted) return fail(std::move(accepted.error()));
    // Joins the accepted form of the name rather than the raw argument; the check below then
    // covers both parts at once.
    const std::string folder = join_remote_path(normalize_remote_path(path), *accepted);
    if (auto checked = check_ftp_path(folder); !checked) return checked;
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    FtpSession session(std::move(*client));
    // Unlike FtpUploadTarget::make_folder, a refusal is an error here even if the folder already
    // exists.
    if (auto made = session->make_folder(folder); !made) {
      return fail(ftp_failure("Could not create FTP folder " + folder, made.error()));
    }
    return {};
  });
}

// The remote folder must have passed check_ftp_path already, as upload_to_ftp sees to.
Result<TransferSummary> ftp_upload_task(const FtpTarget& target, const std::string& remote_folder,
                                        const std::vector<fs::path>& local_paths, const FileTransferOptions& options) {
  return run_ftp_task([&]() -> Result<TransferSummary> {
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    FtpSession session(std::move(*client));
    FtpUploadTarget ftp_target(session.client());
    // One walker handles all the local paths, so its summary is the answer for the whole task.
    LocalTreeUpload upload(ftp_target, options.limits, "FTP");
    for (const fs::path& local : local_paths) {
      if (auto sent = upload.send(local, remote_folder); !sent) return fail(std::move(sent.error()));
    }
    return upload.summary;
  });
}

Result<TransferSummary> ftp_download_task(const FtpTarget& target, const fs::path& local_folder,
                                          const std::vector<TransferItem>& items, const FileTransferOptions& options) {
  return run_ftp_task([&]() -> Result<TransferSummary> {
    // Comes before the connection, so an unusable local folder fails without a login.
    auto folder = TargetFolder::destination(local_folder);
    if (!folder) return fail(std::move(folder.error()));
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    FtpSession session(std::move(*client));
    // The source keeps references to the client and to the limits, so the session and the options
    // must outlive it.
    FtpDownloadSource source(session.client(), options.limits);
    RemoteTreeDownload download(source, options.limits);
    for (const TransferItem& item : items) {
      // The name and the path are checked apart: one becomes a local name, the other goes to the
      // server.
      auto name = download_name(item.name);
      if (!name) return fail(std::move(name.error()));
      if (auto checked = check_ftp_path(item.path); !checked) return fail(std::move(checked.error()));
      // Items are taken in order, so a failure at the third leaves the first two copied.
      if (auto copied = download.copy(item.path, *folder, *name, item.kind); !copied) {
        return fail(std::move(copied.error()));
      }
    }
    return download.result();
  });
}

Result<void> ftp_delete_task(const FtpTarget& target, const std::vector<TransferItem>& items,
                             const FileTransferOptions& options) {
  return run_ftp_task([&]() -> Result<void> {
    // A loop of its own ahead of the connection: one bad path among the items means nothing is
    // deleted. Merged into the loop below, it would find that path after earlier items were gone.
    for (const TransferItem& item : items) {
      if (auto checked = check_ftp_path(item.path); !checked) return checked;
    }
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    FtpSession session(std::move(*client));
    for (const TransferItem& item : items) {
      if (auto removed = ftp_delete_tree(session.client(), item.path, item.kind, 0, options.limits); !removed) {
        // Items removed before this one stay removed.
        return removed;
      }
    }
    return {};
  });
}

// The endpoint, the remote folder and the local paths are checked in that order, and a failure in
// one of them is answered before a connection is opened.
Result<TransferSummary> upload_to_ftp(const TransferRequest& request, const FileTransferOptions& options) {
  auto target = validate_ftp_endpoint(request.destination);
  if (!target) return fail(std::move(target.error()));
  const std::string folder = normalize_remote_path(request.destination.path);
  if (auto checked = check_ftp_path(folder); !checked) return fail(std::move(checked.error()));
  std::vector<fs::path> locals;
  for (const TransferItem& item : request.items) {
    auto local = resolve_local_path(item.path);
    if (!local) return fail(std::move(local.error()));
    // The resolved paths keep the order of the request, which is also the order of sending.
    locals.push_back(std::move(*local));
  }
  return ftp_upload_task(*target, folder, locals, options);
}

// Item names and paths are left to ftp_download_task, which checks them itself; the target and the
// local destination are settled here.
Result<TransferSummary> download_from_ftp(const TransferRequest& request, const FileTransferOptions& options) {
  auto target = validate_ftp_endpoint(request.source);
  if (!target) return fail(std::move(target.error()));
  auto destination = resolve_local_path(request.destination.path);
  if (!destination) return fail(std::move(destination.error()));
  return ftp_download_task(*target, *destination, request.items, options);
}

}  // namespace korvelt
