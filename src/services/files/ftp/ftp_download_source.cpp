/*
 * Answers two questions for a tree download over FTP: what a remote path is, and how its bytes
 * reach a local file. examine lists folders and links and turns the result into entries or a plain
 * file. receive_file takes the examined item and lets the client drive two callbacks, one creating
 * the local file and one writing to it. Local failures travel back through the client as FTP
 * errors, so both sides end in one result.
 */
#include "services/files/ftp/ftp_download_source.h"


#include "services/files/file_listing.h"
#include "services/files/file_paths.h"
#include "services/files/ftp/ftp_folder_listing.h"
#include "services/files/ftp/ftp_task_errors.h"
#include "services/files/local_file_io.h"

namespace korvelt {

namespace {

// "/pub/docs/" gives "docs" and "docs" stays "docs"; "/" gives an empty name.
std::string last_segment(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

Result<RemoteItem> FtpDownloadSource::examine(const FileEntry& item, bool) {
  auto listing = folder_listing(item.path, item.kind);
  if (!listing) return fail(std::move(listing.error()));
  // The link flag is kept because receive_file reads a refused download of a link as a skip.
  if (!*listing) return RemoteItem{RemoteItem::Kind::kFile, {}, std::nullopt, item.kind == "symlink"};
  return RemoteItem{RemoteItem::Kind::kFolder, std::move(**listing), std::nullopt};
}

Result<std::optional<RemoteListing>> FtpDownloadSource::folder_listing(const std::string& remote,
                                                                      const std::string& kind) {
  if (kind_is_folder(kind)) {
    auto listing = ftp_list_folder(client_, remote, remote, limits_.listing_limit);
    if (!listing) return fail(ftp_refusal(AppError::setup("Could not list " + remote + "."), remote, listing.error()));
    return std::move(*listing);
  }
  if (kind == "symlink") {
    // A link is what its listing shows: the linked file itself, or a folder's entries.
    if (auto listing = ftp_list_folder(client_, remote, remote, limits_.listing_limit)) {
      // For a link "/pub/latest", a single entry called "latest" is the linked file itself. Other
      // listings, an empty one included, make the link a folder.
      const bool is_file = listing->entries.size() == 1 && listing->entries[0].name == last_segment(remote);
      if (!is_file) return std::move(*listing);
    }
  }
  return std::nullopt;
}

Result<bool> FtpDownloadSource::receive_file(const std::string& remote, const TargetFolder& folder,
                                             const std::string& name, const RemoteItem& item) {
  LocalTargetFile out;
  bool started = false;
  const auto local_outcome = [](const LocalFileResult<void>& done) -> FtpResult<void> {
    if (done) return {};
    return std::unexpected(ftp_local_failure(done.error()));
  };
  std::optional<AppError> refused_target;
  auto received = client_.retrieve(
      remote,
      [&] {
        // Set before the local file is created, so a local failure is not taken for the server
        // refusing the path.
        started = true;
        auto created = out.create_in(folder.fd(), folder.path(), name);
        if (!created && created.error().kind == LocalFileError::Kind::kLink) {
          // Kept outside the callback because the FTP error carries the description without the
          // local error kind.
          refused_target = link_in_the_way(created.error().path);
        }
        return local_outcome(created);
      },
      [&](std::string_view bytes) { return local_outcome(out.write(bytes)); });
  // FTP cannot tell a link to nothing from others: a link whose RETR the server refuses
  // outright has no file behind it that we may read. Nor can a name that is not UTF-8
  // be sent back: it is skipped like one.
  if (!received && (item.link || may_be_unreadable_remote_name(remote)) && !started && !client_.broken() &&
      received.error().is_final_answer()) {
    return false;
  }
  // The file takes its final place after a complete transfer; on an earlier return the destructor
  // of out removes its temporary.
  if (received) received = local_outcome(out.finish());
  if (received) return true;
  if (refused_target) return fail(std::move(*refused_target));
  AppError error = ftp_failure("Could not download " + remote, received.error());
  return fail(started ? std::move(error) : ftp_refusal(std::move(error), remote, received.error()));
}

}  // namespace korvelt
