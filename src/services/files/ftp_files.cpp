#include "services/files/ftp_files.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "base/logger.h"
#include "base/text.h"
#include "services/files/file_listing.h"
#include "services/files/file_paths.h"
#include "services/files/ftp/ftp_listing_parser.h"
#include "services/files/local_file_io.h"
#include "services/files/local_files.h"
#include "services/files/local_tree_upload.h"
#include "services/files/target_folder.h"
#include "services/ssh/tcp_connect.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilesLogTarget = "korvelt_terminal_lib::files";

AppError with_context(const std::string& context, const std::string& error) {
  return AppError::setup(context + ": " + error);
}

AppError with_context(const std::string& context, const FtpError& error) { return with_context(context, error.text); }

// A server's refusal of a path whose name the page could not carry back says so.
AppError refused(AppError error, const std::string& path, const FtpError& reply) {
  if (reply.is_final_answer() && may_be_unreadable_remote_name(path)) return unreadable_remote_name(path);
  return error;
}

// A local read or write that failed under a transfer.
FtpError local_failure(int code) { return {FtpError::Kind::kProtocol, std::strerror(code)}; }

Result<void> check_ftp_path(const std::string& path) {
  if (!is_safe_ftp_argument(path)) return fail(AppError::validation("That path is not allowed."));
  return {};
}

// One folder's listing, built from LIST lines as they arrive. `add` answers false once
// the listing is full and one entry more was found: nothing after it is examined.
class ListingBuilder {
 public:
  ListingBuilder(std::string folder, std::size_t limit) : folder_(std::move(folder)), limit_(limit) {}

  bool add(std::string_view line) {
    const std::string trimmed = trim_text(line);
    if (trimmed.empty() || trimmed.starts_with("total ")) return true;
    auto item = parse_list_line(line);
    if (!item) return true;
    if (item->name.empty() || item->name == "." || item->name == "..") return true;
    if (listing_.entries.size() >= limit_) {
      listing_.truncated = true;
      return false;
    }
    if (!is_safe_listed_name(item->name)) {
      ++listing_.skipped;
      return true;
    }
    FileEntry entry;
    entry.path = join_remote_path(folder_, item->name);
    entry.name = std::move(item->name);
    switch (item->kind) {
      case ListedItem::Kind::kDirectory: entry.kind = "directory"; break;
      case ListedItem::Kind::kSymlink: entry.kind = "symlink"; break;
      case ListedItem::Kind::kFile:
        entry.kind = "file";
        entry.size = item->size;
        break;
    }
    listing_.entries.push_back(std::move(entry));
    return true;
  }

  RemoteListing finish() && {
    sort_file_entries(listing_.entries);
    return std::move(listing_);
  }

 private:
  std::string folder_;
  std::size_t limit_;
  RemoteListing listing_;
};

// LIST `path` (the current folder when absent) as the listing of `folder`; the transfer
// stops at the first entry beyond the limit.
FtpResult<RemoteListing> list_folder(FtpClient& client, const std::optional<std::string>& path,
                                     const std::string& folder, std::size_t limit) {
  ListingBuilder builder(folder, limit);
  auto listed = client.list(path, [&](std::string_view line) { return builder.add(line); });
  if (!listed) return std::unexpected(listed.error());
  return std::move(builder).finish();
}

// QUIT once the task is over, whatever its outcome.
class Session {
 public:
  explicit Session(FtpClient client) : client_(std::move(client)) {}
  ~Session() { client_.quit(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  FtpClient* operator->() { return &client_; }
  FtpClient& client() { return client_; }

 private:
  FtpClient client_;
};

// A fault inside a task answers as the task's failure, not as a dead command.
template <typename Task>
auto run_ftp_task(Task&& task) -> decltype(task()) {
  try {
    return task();
  } catch (const std::exception& error) {
    return fail(AppError::setup(std::string("FTP task failed: ") + error.what()));
  }
}

std::string last_segment(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

class FtpUploadTarget final : public UploadTarget {
 public:
  explicit FtpUploadTarget(FtpClient& client) : client_(client) {}

  Result<void> check_name(const std::string& name) override {
    if (!is_safe_ftp_argument(name)) return fail(AppError::validation("That file name is not allowed."));
    return {};
  }

  Result<void> make_folder(const std::string& remote) override {
    const auto exists = [&] { return client_.list(remote, [](std::string_view) { return true; }).has_value(); };
    if (!client_.make_folder(remote) && !exists()) {
      return fail(AppError::setup("Could not create FTP folder " + remote + "."));
    }
    return {};
  }

  Result<void> send_file(const fs::path& local, const std::string& remote) override {
    LocalSourceFile in;
    if (const int error = in.open(local)) return fail(io_setup_error("Could not read " + path_text(local), error));
    auto stored = client_.store(remote, [&](char* buffer, std::size_t size) -> FtpResult<std::size_t> {
      const long got = in.read(buffer, size);
      if (got < 0) return std::unexpected(local_failure(errno));
      return static_cast<std::size_t>(got);
    });
    if (!stored) return fail(with_context("Could not upload " + remote, stored.error()));
    return {};
  }

 private:
  FtpClient& client_;
};

class FtpDownloadSource final : public DownloadSource {
 public:
  FtpDownloadSource(FtpClient& client, const TransferLimits& limits) : client_(client), limits_(limits) {}

  Result<RemoteItem> examine(const FileEntry& item, bool) override {
    auto listing = folder_listing(item.path, item.kind);
    if (!listing) return fail(std::move(listing.error()));
    if (!*listing) return RemoteItem{RemoteItem::Kind::kFile, {}, std::nullopt, item.kind == "symlink"};
    return RemoteItem{RemoteItem::Kind::kFolder, std::move(**listing), std::nullopt};
  }

  Result<std::optional<RemoteListing>> folder_listing(const std::string& remote, const std::string& kind) {
    if (kind_is_folder(kind)) {
      auto listing = list_folder(client_, remote, remote, limits_.listing_limit);
      if (!listing) return fail(refused(AppError::setup("Could not list " + remote + "."), remote, listing.error()));
      return std::move(*listing);
    }
    if (kind == "symlink") {
      // A link is what its listing shows: the linked file itself, or a folder's entries.
      if (auto listing = list_folder(client_, remote, remote, limits_.listing_limit)) {
        const bool is_file = listing->entries.size() == 1 && listing->entries[0].name == last_segment(remote);
        if (!is_file) return std::move(*listing);
      }
    }
    return std::nullopt;
  }

  Result<bool> receive_file(const std::string& remote, const TargetFolder& folder, const std::string& name,
                            const RemoteItem& item) override {
    LocalTargetFile out;
    bool started = false;
    const auto local_outcome = [](int code) -> FtpResult<void> {
      if (code == 0) return {};
      return std::unexpected(local_failure(code));
    };
    std::optional<AppError> refused_target;
    auto received = client_.retrieve(
        remote,
        [&] {
          started = true;
          const int failed = out.create_in(folder.fd(), folder.path(), name);
          if (failed == ELOOP) refused_target = link_in_the_way(folder.path_of(name));
          return local_outcome(failed);
        },
        [&](std::string_view bytes) { return local_outcome(out.write(bytes)); });
    // FTP cannot tell a link to nothing from others: a link whose RETR the server refuses
    // outright has no file behind it that we may read. Nor can a name that is not UTF-8
    // be sent back: it is skipped like one.
    if (!received && (item.link || may_be_unreadable_remote_name(remote)) && !started && !client_.broken() &&
        received.error().is_final_answer()) {
      return false;
    }
    if (received) received = local_outcome(out.finish());
    if (received) return true;
    if (refused_target) return fail(std::move(*refused_target));
    AppError error = with_context("Could not download " + remote, received.error());
    return fail(started ? std::move(error) : refused(std::move(error), remote, received.error()));
  }

 private:
  FtpClient& client_;
  const TransferLimits& limits_;
};

Result<void> ftp_delete_tree(FtpClient& client, const std::string& path, const std::string& kind, std::uint32_t depth,
                             const TransferLimits& limits) {
  if (depth > limits.max_depth) return fail(AppError::validation(kNestedTooDeeplyToDelete));
  if (!kind_is_folder(kind)) {
    if (auto removed = client.remove_file(path); !removed) {
      return fail(refused(with_context("Could not remove FTP file " + path, removed.error()), path, removed.error()));
    }
    return {};
  }
  auto listed = list_folder(client, path, path, limits.listing_limit);
  if (!listed) return fail(refused(with_context("Could not list " + path, listed.error()), path, listed.error()));
  const RemoteListing& listing = *listed;
  if (listing.truncated) return fail(AppError::validation(path + " has too many entries to delete in one step."));
  for (const FileEntry& entry : listing.entries) {
    if (auto removed = ftp_delete_tree(client, entry.path, entry.kind, depth + 1, limits); !removed) return removed;
  }
  if (auto removed = client.remove_folder(path); !removed) {
    return fail(with_context("Could not remove FTP folder " + path, removed.error()));
  }
  return {};
}

}  // namespace

Result<FtpClient> ftp_connect(const FtpTarget& target, const FtpTimings& timings, std::shared_ptr<ExitSet> exits) {
  const std::string address = target.address + ":" + std::to_string(target.port);
  auto socket =
      tcp_connect_first_address(target.address, target.port, std::chrono::steady_clock::now() + timings.connect_limit);
  if (!socket) {
    const TcpConnectFailure& failure = socket.error();
    if (failure.no_address) return fail(AppError::validation(address + " could not be resolved."));
    if (failure.lookup_failed) return fail(with_context("Could not resolve " + address, failure.detail));
    return fail(with_context("Could not connect to FTP server " + address, failure.detail));
  }
  set_socket_time_limits(socket->get(), timings.io_limit);
  FtpClient client(std::move(*socket), timings, std::move(exits));
  if (auto greeted = client.read_greeting(); !greeted) return fail(with_context("FTP connection failed", greeted.error()));
  if (auto logged_in = client.login(target.username, target.password); !logged_in) {
    return fail(with_context("FTP login failed for " + target.username, logged_in.error()));
  }
  if (auto binary = client.binary(); !binary) {
    return fail(with_context("Could not switch FTP to binary mode", binary.error()));
  }
  return client;
}

RemoteListing ftp_list_dir(const std::string& folder, const std::vector<std::string>& lines, std::size_t limit) {
  ListingBuilder builder(folder, limit);
  for (const std::string& line : lines) {
    if (!builder.add(line)) break;
  }
  return std::move(builder).finish();
}

Result<FileListing> ftp_list_task(const FtpTarget& target, const std::string& path, const FileTransferOptions& options) {
  return run_ftp_task([&]() -> Result<FileListing> {
    const std::string folder = normalize_remote_path(path);
    if (auto checked = check_ftp_path(folder); !checked) return fail(std::move(checked.error()));
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    Session session(std::move(*client));
    const std::size_t limit = options.limits.listing_limit;
    auto listed = list_folder(session.client(), folder, folder, limit);
    // A server that stalled or broke off has nothing more to say: no second try.
    if (!listed && session->broken()) {
      return fail(with_context("Could not list FTP directory " + folder, listed.error()));
    }
    if (!listed) {
      if (auto entered = session->change_folder(folder); !entered) {
        return fail(
            refused(with_context("Could not open FTP directory " + folder, entered.error()), folder, entered.error()));
      }
      listed = list_folder(session.client(), std::nullopt, folder, limit);
      if (!listed) return fail(with_context("Could not list FTP directory " + folder, listed.error()));
    }
    RemoteListing listing = std::move(*listed);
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
    const std::string folder = join_remote_path(normalize_remote_path(path), *accepted);
    if (auto checked = check_ftp_path(folder); !checked) return checked;
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    Session session(std::move(*client));
    if (auto made = session->make_folder(folder); !made) {
      return fail(with_context("Could not create FTP folder " + folder, made.error()));
    }
    return {};
  });
}

Result<TransferSummary> ftp_upload_task(const FtpTarget& target, const std::string& remote_folder,
                                        const std::vector<fs::path>& local_paths, const FileTransferOptions& options) {
  return run_ftp_task([&]() -> Result<TransferSummary> {
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    Session session(std::move(*client));
    FtpUploadTarget ftp_target(session.client());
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
    auto folder = TargetFolder::destination(local_folder);
    if (!folder) return fail(std::move(folder.error()));
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    Session session(std::move(*client));
    FtpDownloadSource source(session.client(), options.limits);
    RemoteTreeDownload download(source, options.limits);
    for (const TransferItem& item : items) {
      auto name = download_name(item.name);
      if (!name) return fail(std::move(name.error()));
      if (auto checked = check_ftp_path(item.path); !checked) return fail(std::move(checked.error()));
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
    for (const TransferItem& item : items) {
      if (auto checked = check_ftp_path(item.path); !checked) return checked;
    }
    auto client = ftp_connect(target, options.ftp, options.exits);
    if (!client) return fail(std::move(client.error()));
    Session session(std::move(*client));
    for (const TransferItem& item : items) {
      if (auto removed = ftp_delete_tree(session.client(), item.path, item.kind, 0, options.limits); !removed) {
        return removed;
      }
    }
    return {};
  });
}

Result<TransferSummary> upload_to_ftp(const TransferRequest& request, const FileTransferOptions& options) {
  auto target = validate_ftp_endpoint(request.destination);
  if (!target) return fail(std::move(target.error()));
  const std::string folder = normalize_remote_path(request.destination.path);
  if (auto checked = check_ftp_path(folder); !checked) return fail(std::move(checked.error()));
  std::vector<fs::path> locals;
  for (const TransferItem& item : request.items) {
    auto local = resolve_local_path(item.path);
    if (!local) return fail(std::move(local.error()));
    locals.push_back(std::move(*local));
  }
  return ftp_upload_task(*target, folder, locals, options);
}

Result<TransferSummary> download_from_ftp(const TransferRequest& request, const FileTransferOptions& options) {
  auto target = validate_ftp_endpoint(request.source);
  if (!target) return fail(std::move(target.error()));
  auto destination = resolve_local_path(request.destination.path);
  if (!destination) return fail(std::move(destination.error()));
  return ftp_download_task(*target, *destination, request.items, options);
}

}  // namespace korvelt
