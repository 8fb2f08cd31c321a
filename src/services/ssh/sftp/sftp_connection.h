#pragma once
// An SFTP session on an SSH connection of its own to a saved host, for one file
// operation: connected under one deadline, the host key checked against the trusted keys
// without asking anybody (an unknown key is refused, never recorded), logged in, and the
// "sftp" subsystem started. Every request waits for its reply under the request limit,
// so a server that stops answering fails the operation in time; reads and writes keep
// many requests in flight. Releasing the session closes the channel and the connection.
// Blocking calls; a session and its files belong to one thread at a time, and a file
// waits only for its own requests, so several may be open at once. A file that outlives
// its session fails its calls. The libssh types stay behind this header.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_set.h"
#include "base/app_error.h"
#include "records/inventory_records.h"
#include "services/ssh/sftp/sftp_attributes.h"
#include "services/ssh/sftp/sftp_error.h"
#include "services/ssh/resolved_auth.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

struct SftpTimings {
  // Name lookup, TCP, version and key exchange with the host-key decision, as one step.
  std::chrono::milliseconds connect_limit{std::chrono::seconds(20)};
  // Silence that ends the connection while logging in and opening the channel.
  std::chrono::milliseconds inactivity_limit{std::chrono::seconds(30)};
  // The wait for each SFTP reply, from the session's start on; the bytes of a long reply
  // that keep coming count as progress.
  std::chrono::milliseconds request_limit{std::chrono::seconds(10)};
  // One folder's listing as a whole, however its server paces the names.
  std::chrono::milliseconds listing_limit{std::chrono::seconds(60)};
};

inline constexpr const char* kSftpUnknownHostKey =
    "This host's key is not trusted yet. Connect to it once in a terminal to confirm the key.";

// What went wrong with a request: the server's status, a deadline that passed, or the
// conversation's failure, with its kind.
template <typename T>
using SftpResult = std::expected<T, SftpError>;

struct SftpFolder {
  std::vector<SftpName> names;
  bool complete = true;  // false when reading stopped at the limit
};

class SftpFile {
 public:
  struct Impl;
  explicit SftpFile(std::unique_ptr<Impl> impl);
  SftpFile(SftpFile&&) noexcept;
  SftpFile& operator=(SftpFile&&) noexcept;
  ~SftpFile();

  // Up to `size` bytes of what follows; 0 at the end of the file.
  SftpResult<std::size_t> read(char* buffer, std::size_t size);
  // Sends everything; returns once it is on its way, so a refused write may show only
  // at a later write or at close.
  SftpResult<void> write(std::string_view bytes);
  // A written file: every write answered, then the server's answer to closing the
  // handle. A read file is closed without waiting for that answer.
  SftpResult<void> close();

 private:
  std::unique_ptr<Impl> impl_;
};

class SftpSession {
 public:
  struct Impl;
  explicit SftpSession(std::unique_ptr<Impl> impl);
  SftpSession(SftpSession&&) noexcept;
  SftpSession& operator=(SftpSession&&) noexcept;
  ~SftpSession();

  // The folder's names ("." and ".." included) in the server's order, read to the end or
  // until more than `most` other names are held, within the listing limit; a reply
  // without names ends the folder. The handle is closed either way.
  SftpResult<SftpFolder> list_folder(const std::string& path, std::size_t most);
  SftpResult<SftpAttributes> stat(const std::string& path);   // links followed by the server
  SftpResult<SftpAttributes> lstat(const std::string& path);  // the link itself
  SftpResult<void> make_folder(const std::string& path);
  // MKDIR, and STAT, of every path, all sent at once; the answers in the order of the paths.
  std::vector<SftpResult<void>> make_folders(const std::vector<std::string>& paths);
  std::vector<SftpResult<SftpAttributes>> stat_each(const std::vector<std::string>& paths);
  SftpResult<void> remove_folder(const std::string& path);
  SftpResult<void> remove_file(const std::string& path);
  // `expected_size`, when known, sizes the read-ahead: a small file costs one round trip,
  // a large one grows its window of reads in flight.
  SftpResult<SftpFile> open_for_reading(const std::string& path, std::optional<std::uint64_t> expected_size = {});
  // WRITE | CREAT | TRUNC.
  SftpResult<SftpFile> open_for_writing(const std::string& path);

 private:
  std::unique_ptr<Impl> impl_;
};

// Connects to the host's own address and port (a jump host plays no part). The session
// joins `exits`, so the program's exit ends its waits at once; none opens after.
Result<SftpSession> sftp_connect(const db::DbPool& pool, const Host& host, ResolvedAuth auth,
                                 const SftpTimings& timings, std::shared_ptr<ExitSet> exits);

}  // namespace korvelt
