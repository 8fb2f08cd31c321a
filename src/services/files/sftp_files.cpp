/*
 * Carries out listings, uploads, downloads, deletes and small text reads over an SFTP session. The
 * command functions open a session from an endpoint and then hand a small adapter to the shared
 * tree walks, one for sending and one for fetching, while deletion has its own recursion here.
 * Much of the error handling turns on is_answer: after a refusal that the server answered, another
 * request can still settle the matter, while other failures end the command.
 */
#include "services/files/sftp_files.h"

#include <filesystem>

#include "base/utf8.h"
#include "services/files/file_listing.h"
#include "services/files/file_paths.h"
#include "services/files/local_file_io.h"
#include "services/files/local_files.h"
#include "services/files/local_tree_upload.h"
#include "services/files/target_folder.h"
#include "services/files/remote_tree_download.h"
#include "services/ssh/resolved_auth.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

// `context` followed by the path; a missing path whose name the page could not carry
// back says so.
AppError path_error(const std::string& context, const std::string& path, const SftpError& error) {
  if (error.kind == SftpError::Kind::kMissing && may_be_unreadable_remote_name(path)) {
    return unreadable_remote_name(path);
  }
  return sftp_app_error(context + path, error);
}

// Holds references only, so the session and the limits must outlive it.
class SftpUploadTarget final : public UploadTarget {
 public:
  SftpUploadTarget(SftpSession& session, const TransferLimits& limits) : session_(session), limits_(limits) {}

  Result<void> make_folder(const std::string& remote) override { return ensure_remote_dir(session_, remote); }

  Result<void> send_file(const fs::path& local, const std::string& remote) override {
    const std::string read_context = "Could not read " + path_text(local);
    LocalSourceFile in;
    // The local file is opened first, so a source that cannot be read leaves the remote file
    // untouched.
    if (auto opened = in.open(local); !opened) return fail(local_file_app_error(read_context, opened.error()));
    auto out = session_.open_for_writing(remote);
    if (!out) return fail(sftp_app_error("Could not create " + remote, out.error()));
    std::string buffer(limits_.buffer_size, '\0');
    // A read may fill only part of the buffer, so just the `*got` bytes are sent, and 0 marks the
    // end. With full reads, 300000 bytes and a 131072 buffer give writes of 131072, 131072 and
    // 37856.
    while (true) {
      const auto got = in.read(buffer.data(), buffer.size());
      if (!got) return fail(local_file_app_error(read_context, got.error()));
      if (*got == 0) break;
      if (auto written = out->write(std::string_view(buffer.data(), *got)); !written) {
        return fail(sftp_app_error("Could not write " + remote, written.error()));
      }
    }
    // The upload succeeds only if the close does, so an error first reported here is not lost.
    if (auto closed = out->close(); !closed) return fail(sftp_app_error("Could not close " + remote, closed.error()));
    return {};
  }

 private:
  SftpSession& session_;
  const TransferLimits& limits_;
};

class SftpDownloadSource final : public DownloadSource {
 public:
  SftpDownloadSource(SftpSession& session, const TransferLimits& limits) : session_(session), limits_(limits) {}

  // A listed file or folder is taken as listed; a selected item is asked about, and a
  // link is followed only to see whether it leads to a folder or to nothing, both skipped.
  Result<RemoteItem> examine(const FileEntry& item, bool listed) override {
    bool folder = kind_is_folder(item.kind);
    bool link = item.kind == "symlink";
    std::optional<std::uint64_t> size = item.size;
    if (!listed) {
      // Only the server's own answer that it cannot say leaves the kind as given.
      if (const auto own = session_.lstat(item.path)) {
        // The server's answer replaces the kind and size that came with the request. The lstat
        // describes a link itself, which is what lets the link branch below see it.
        folder = own->is_folder();
        link = own->is_link();
        size = own->size;
      } else if (own.error().kind == SftpError::Kind::kMissing && may_be_unreadable_remote_name(item.path)) {
        // Skipped rather than failed, so one such name does not end the transfer; the flag makes
        // the walk list it in the final message.
        RemoteItem unnamable{RemoteItem::Kind::kSkipped, {}, std::nullopt};
        unnamable.unnamable = true;
        return unnamable;
      } else if (!own.error().is_answer()) {
        // Reached when the failure is not an answer. An answered refusal falls through with the
        // kind and size as given, and the listing or open that follows reports its own error.
        return fail(sftp_app_error("Could not open " + item.path, own.error()));
      }
    }
    if (link) {
      // Unlike lstat, stat follows the link, so this describes the target. Listed links come
      // through here as well.
      const auto target = session_.stat(item.path);
      const bool dangling = !target && target.error().kind == SftpError::Kind::kMissing;
      if (dangling || (target && target->is_folder())) return RemoteItem{RemoteItem::Kind::kSkipped, {}, std::nullopt};
      // The size is the target's, since a link's own size says nothing about the bytes to copy. If
      // stat failed for a reason other than a missing target, the size stays unknown and opening
      // the file tells why.
      return RemoteItem{RemoteItem::Kind::kFile, {}, target ? target->size : std::nullopt, true};
    }
    if (!folder) return RemoteItem{RemoteItem::Kind::kFile, {}, size};
    // A cut-off listing is no error here; it travels in `truncated`, and the walk refuses it.
    auto listing = sftp_list_dir(session_, item.path, limits_.listing_limit);
    if (!listing) return fail(std::move(listing.error()));
    return RemoteItem{RemoteItem::Kind::kFolder, std::move(*listing), std::nullopt};
  }

  Result<bool> receive_file(const std::string& remote, const TargetFolder& folder, const std::string& name,
                            const RemoteItem& item) override {
    // The remote file is opened before the local one is created, so a refused open leaves nothing
    // new on disk.
    auto in = session_.open_for_reading(remote, item.size);
    if (!in) return fail(path_error("Could not open ", remote, in.error()));
    const fs::path local = folder.path_of(name);
    const std::string local_text = path_text(local);
    LocalTargetFile out;
    // Created relative to the folder's open descriptor, so the file lands in the folder the walk
    // opened even if its path has since come to mean another.
    if (auto created = out.create_in(folder.fd(), folder.path(), name); !created) {
      return fail(target_write_error("Could not create " + local_text, created.error()));
    }
    std::string buffer(limits_.buffer_size, '\0');
    // An unknown size counts as 0, leaving just the allowance. With the default allowance of
    // 1073741824, a file listed at 1000 bytes may reach 1073742824.
    const std::uint64_t most = item.size.value_or(0) + limits_.growth_allowance;
    for (std::uint64_t copied = 0;;) {
      auto got = in->read(buffer.data(), buffer.size());
      if (!got) return fail(sftp_app_error("Could not read " + remote, got.error()));
      if (*got == 0) break;
      copied += *got;
      // Tested before the write, so the block that crosses the bound never reaches the disk.
      if (copied > most) {
        return fail(AppError::setup("Could not read " + remote + ": it grew past " + std::to_string(most) +
                                    " bytes while it was copied"));
      }
      if (auto written = out.write(std::string_view(buffer.data(), *got)); !written) {
        return fail(local_file_app_error("Could not write " + local_text, written.error()));
      }
    }
    (void)in->close();
    // The file counts as received only once finish succeeds; every earlier return leaves finish
    // uncalled.
    if (auto finished = out.finish(); !finished) {
      return fail(local_file_app_error("Could not write " + local_text, finished.error()));
    }
    // Links without a target were already skipped by examine, so this source never answers false.
    return true;
  }

 private:
  SftpSession& session_;
  const TransferLimits& limits_;
};

// Deletes depth first, contents before their folder, because RMDIR takes only an empty one. The
// first failure stops everything, and what was removed by then stays removed.
Result<void> delete_tree_sftp(SftpSession& session, const std::string& path, const std::string& kind,
                              std::uint32_t depth, const TransferLimits& limits) {
  if (depth > limits.max_depth) return fail(AppError::validation(kNestedTooDeeplyToDelete));
  // The link itself: a linked folder is removed as a link, its contents never touched.
  const auto attributes = session.lstat(path);
  if (!attributes && !attributes.error().is_answer()) {
    return fail(sftp_app_error("Could not remove " + path, attributes.error()));
  }
  // The server's own attributes win; the caller's kind decides only when the server answered that
  // it could not give them.
  const bool is_folder = attributes ? attributes->is_folder() : kind_is_folder(kind);
  if (!is_folder) {
    if (auto removed = session.remove_file(path); !removed) {
      return fail(path_error("Could not remove ", path, removed.error()));
    }
    return {};
  }
  auto listing = sftp_list_dir(session, path, limits.listing_limit);
  if (!listing) return fail(std::move(listing.error()));
  // Tested before the first entry goes, so a folder with too many entries keeps all its contents.
  if (listing->truncated) return fail(AppError::validation(path + " has too many entries to delete in one step."));
  for (const FileEntry& entry : listing->entries) {
    if (!is_safe_listed_name(entry.name)) continue;  // its folder then stays and the RMDIR says so
    // The kind passed on is just a fallback, as the nested call asks lstat again.
    if (auto removed = delete_tree_sftp(session, entry.path, entry.kind, depth + 1, limits); !removed) {
      return removed;
    }
  }
  if (auto removed = session.remove_folder(path); !removed) {
    return fail(sftp_app_error("Could not remove " + path, removed.error()));
  }
  return {};
}

// The kinds set here are the ones that examine and the delete read back. Whatever is neither
// folder nor link counts as a file, devices and sockets included, and a size the server left out
// becomes 0.
FileEntry remote_entry(const std::string& folder, const SftpName& item) {
  FileEntry entry;
  entry.name = item.name;
  entry.path = join_remote_path(folder, item.name);
  if (item.attributes.is_folder()) {
    entry.kind = "directory";
  } else if (item.attributes.is_link()) {
    entry.kind = "symlink";
  } else {
    entry.kind = "file";
    entry.size = item.attributes.size.value_or(0);
  }
  return entry;
}

}  // namespace

Result<SftpSession> sftp_open_for_host(const FileServices& services, const std::string& host_id,
                                       std::optional<std::string> password) {
  auto host = get_host(services.pool, host_id);
  if (!host) {
    // On this path the password has not been handed on yet, so it is wiped here; past this point
    // it is moved into resolve_sftp_auth.
    wipe_secret(password);
    return fail(std::move(host.error()));
  }
  auto auth = resolve_sftp_auth(services.secrets, *host, std::move(password));
  if (!auth) return fail(std::move(auth.error()));
  return sftp_connect(services.pool, *host, std::move(*auth), services.options.sftp, services.options.exits);
}

Result<SftpSession> open_endpoint_sftp(const FileServices& services, const FileEndpoint& endpoint) {
  if (!endpoint.host_id || endpoint.host_id->empty()) return fail(AppError::validation("Choose a saved server."));
  return sftp_open_for_host(services, *endpoint.host_id, endpoint.password);
}

Result<RemoteListing> sftp_list_dir(SftpSession& session, const std::string& path, std::size_t limit) {
  auto folder = session.list_folder(path, limit);
  if (!folder) return fail(path_error("Could not list ", path, folder.error()));
  RemoteListing listing;
  listing.truncated = !folder->complete;  // more names followed those read
  for (const SftpName& item : folder->names) {
    if (item.name == "." || item.name == "..") continue;
    // The limit counts kept entries, so "." and ".." use up none of it. With limit 3 and the names
    // ".", "a", "b", "c", "d", the first three letters are kept and "d" sets `truncated`.
    if (listing.entries.size() >= limit) {
      listing.truncated = true;
      break;
    }
    listing.entries.push_back(remote_entry(path, item));
  }
  // Sorting comes after the cut, so a truncated listing holds the first names in the server's
  // order, not the first alphabetically.
  sort_file_entries(listing.entries);
  return listing;
}

namespace {

// Each folder of the path from the root down: "/a", "/a/b", …; a relative path stays relative.
std::vector<std::string> folder_levels(const std::string& normalized) {
  std::vector<std::string> levels;
  std::string current = normalized.starts_with('/') ? "/" : "";
  std::size_t start = 0;
  // For "/srv/data" the first segment is empty and skipped, then "/srv" and "/srv/data" are added.
  // The last segment ends at 9, the length, so `start` becomes 10 and the loop stops.
  while (start <= normalized.size()) {
    std::size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string segment = normalized.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    current = current.empty() ? segment : join_remote_path(current, segment);
    levels.push_back(current);
  }
  return levels;
}

// One level on its own: an existing folder refuses the MKDIR too; when the STAT finds
// none, the refusal is what tells why.
Result<void> confirm_folder(SftpSession& session, const std::string& folder) {
  auto made = session.make_folder(folder);
  if (made) return {};
  // A failure that is not an answer is carried over as it is, without sending another request.
  auto attributes = made.error().is_answer() ? session.stat(folder) : std::unexpected(made.error());
  if (!attributes) {
    // If the STAT was answered with a refusal, the MKDIR error is the useful one; otherwise the
    // error that broke off the exchange is reported.
    const SftpError& why = attributes.error().is_answer() ? made.error() : attributes.error();
    return fail(sftp_app_error("Could not create remote folder " + folder, why));
  }
  // Since stat follows links, a link to a folder passes as a folder.
  if (!attributes->is_folder()) return fail(AppError::setup(folder + " exists and is not a folder."));
  return {};
}

}  // namespace

// Every level's MKDIR goes out at once, then the STAT of each refused one: two round trips
// at any depth. Servers answer in order, so each level is made before the next is tried;
// from the first level that is neither made nor a folder, the levels are confirmed one at
// a time, so what is made and what is said are as for a walk of single requests.
Result<void> ensure_remote_dir(SftpSession& session, const std::string& path) {
  const std::string normalized = normalize_remote_path(path);
  // The root has no level to make.
  if (normalized == "/") return {};
  const std::vector<std::string> levels = folder_levels(normalized);
  const auto made = session.make_folders(levels);
  std::vector<std::string> refused;
  // `refused` keeps the order of `levels` but leaves out levels that were made or failed without
  // an answer, so its indexes differ from those of `made`.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!made[i] && made[i].error().is_answer()) refused.push_back(levels[i]);
  }
  const auto found = session.stat_each(refused);
  // Walks `found` in step with the answered refusals. If "/a" is made while "/a/b" and "/a/b/c"
  // are refused, `found` has two results: level 1 reads found[0] and level 2 reads found[1].
  std::size_t next_found = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (made[i]) continue;
    // is_answer must come first: a level that failed without an answer has no result in `found`,
    // and the short circuit keeps the index from being used for it.
    const bool folder = made[i].error().is_answer() && found[next_found] && found[next_found]->is_folder();
    if (made[i].error().is_answer()) ++next_found;
    if (folder) continue;
    // Levels before `i` are settled, so the slow pass starts here and covers all the rest, which
    // is why the function returns right after it.
    for (std::size_t rest = i; rest < levels.size(); ++rest) {
      if (auto confirmed = confirm_folder(session, levels[rest]); !confirmed) return confirmed;
    }
    return {};
  }
  return {};
}

Result<void> sftp_make_folder(const FileServices& services, const FileEndpoint& endpoint, const std::string& name) {
  auto session = open_endpoint_sftp(services, endpoint);
  if (!session) return fail(std::move(session.error()));
  // One MKDIR for the last level alone: unlike ensure_remote_dir, a missing parent or a folder
  // that already exists comes back as an error.
  const std::string path = join_remote_path(normalize_remote_path(endpoint.path), name);
  if (auto made = session->make_folder(path); !made) {
    return fail(sftp_app_error("Could not create " + path, made.error()));
  }
  return {};
}

Result<TransferSummary> upload_to_sftp(const FileServices& services, const TransferRequest& request) {
  auto session = open_endpoint_sftp(services, request.destination);
  if (!session) return fail(std::move(session.error()));
  const std::string folder = normalize_remote_path(request.destination.path);
  // The destination must exist before the walk, which sends each item into it.
  if (auto made = ensure_remote_dir(*session, folder); !made) return fail(std::move(made.error()));
  // Declared after the session and before the upload, so each object is destroyed before the one
  // it refers to.
  SftpUploadTarget target(*session, services.options.limits);
  LocalTreeUpload upload(target, services.options.limits, "SFTP");
  for (const TransferItem& item : request.items) {
    auto local = resolve_local_path(item.path);
    if (!local) return fail(std::move(local.error()));
    // The first failing item ends the transfer; items already sent stay on the server.
    if (auto sent = upload.send(*local, folder); !sent) return fail(std::move(sent.error()));
  }
  return upload.summary;
}

Result<TransferSummary> download_from_sftp(const FileServices& services, const TransferRequest& request) {
  auto session = open_endpoint_sftp(services, request.source);
  if (!session) return fail(std::move(session.error()));
  auto destination = resolve_local_path(request.destination.path);
  if (!destination) return fail(std::move(destination.error()));
  // Opened once and shared by all the items, so they land in the same folder even if its path
  // changes meanwhile.
  auto folder = TargetFolder::destination(*destination);
  if (!folder) return fail(std::move(folder.error()));
  SftpDownloadSource source(*session, services.options.limits);
  RemoteTreeDownload download(source, services.options.limits);
  for (const TransferItem& item : request.items) {
    // The local name comes from the request, not from the remote path, and is checked before
    // anything of this item is fetched.
    auto name = download_name(item.name);
    if (!name) return fail(std::move(name.error()));
    if (auto copied = download.copy(item.path, *folder, *name, item.kind); !copied) {
      return fail(std::move(copied.error()));
    }
  }
  // Taken from result, not from `summary`, so that the message about skipped names is included.
  return download.result();
}

Result<void> delete_sftp_items(const FileServices& services, const FileEndpoint& endpoint,
                               const std::vector<TransferItem>& items) {
  auto session = open_endpoint_sftp(services, endpoint);
  if (!session) return fail(std::move(session.error()));
  for (const TransferItem& item : items) {
    // Each selected item starts at depth 0, so the depth limit applies to each one separately.
    if (auto removed = delete_tree_sftp(*session, item.path, item.kind, 0, services.options.limits); !removed) {
      return removed;
    }
  }
  return {};
}

Result<std::string> sftp_read_text(SftpSession& session, const std::string& path, std::uint64_t limit) {
  // A stat, so for a link the folder test and the size concern its target.
  auto attributes = session.stat(path);
  if (!attributes) return fail(path_error("Could not open ", path, attributes.error()));
  if (attributes->is_folder()) {
    return fail(AppError::validation(path + " is a directory. Open it from the file list instead."));
  }
  if (attributes->is_link()) {
    return fail(AppError::validation(path + " is a symlink. Open the target directory from the file list instead."));
  }
  auto file = session.open_for_reading(path, attributes->size);
  if (!file) return fail(sftp_app_error("Could not read " + path, file.error()));
  std::string content;
  std::string buffer(65536, '\0');
  // Up to one byte past the limit, so that a file of exactly the limit is read whole.
  while (content.size() <= limit) {
    // A read can bring up to 65536 bytes, so `content` may pass the limit by more than one byte
    // before the loop ends. With a limit of 100000, two full reads give 131072, and the size test
    // below refuses the file.
    auto got = file->read(buffer.data(), buffer.size());
    if (!got) return fail(sftp_app_error("Could not read " + path, got.error()));
    if (*got == 0) break;
    content.append(buffer.data(), *got);
  }
  if (content.size() > limit) {
    return fail(AppError::validation("File is larger than " + std::to_string(limit) +
                                     " bytes. Use the terminal for big files."));
  }
  // Checked on the whole text, because a character of several bytes may be split between two
  // reads.
  if (!is_valid_utf8(content)) return fail(AppError::validation("File is not valid UTF-8 text."));
  return content;
}

}  // namespace korvelt
