/*
 * Decides whether a start may go on with the database, before it is opened for writing. Cheap
 * file-system questions come first (rights on the folder, then the existence, kind and rights of
 * the file), and only then does a read-only connection run SQLite's quick check, with a helper
 * thread keeping the time limit. Lasting problems become a logged setup error with advice for the
 * user; a check that is interrupted or cannot run is only logged, and the start goes on.
 */
#include "storage/store_check.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "base/utf8.h"
#include "storage/log_targets.h"
#include "storage/sqlite/connection.h"

namespace korvelt {

namespace {

namespace fs = std::filesystem;

// Ends each advice sentence, so the text put before it must finish with a comma and a space.
constexpr const char* kStartAgain = "then start Korvelt Terminal again.";
constexpr std::size_t kDetailBytes = 300;
// Problems the engine's check lists; the first few say enough.
constexpr const char* kQuickCheck = "PRAGMA quick_check(5)";

// Judged with the program's own rights, as its opens will be.
bool writable(const fs::path& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// Joins the parts into sentences, so `reason` is a predicate without a full stop: "The data
// folder", a path and "is read-only" give "The data folder <path> is read-only." followed by the
// advice.
AppError cannot_use(const fs::path& path, std::string_view what, std::string_view reason, std::string_view advice) {
  log::error(log::target::kStorage, "local database cannot be used",
             {{"path", path.string()}, {"reason", std::string(reason)}});
  return AppError::setup(std::string(what) + " " + path.string() + " " + std::string(reason) + ". " +
                         std::string(advice));
}

AppError read_only(const fs::path& path, std::string_view what) {
  return cannot_use(path, what, "is read-only",
                    std::string("Make it writable for your user, ") + kStartAgain);
}

AppError unusable_file(const fs::path& file, std::string_view reason, std::string_view detail) {
  // Replacements are made before the cut because they can change the number of bytes that
  // kDetailBytes limits.
  std::string shown = utf8_with_replacements(detail);
  shown.resize(utf8_floor_boundary(shown, kDetailBytes));
  return cannot_use(file, "The local database", std::string(reason) + " (the engine reports: " + shown + ")",
                    std::string("Move the file elsewhere to start with an empty store, or put a backup in its "
                                "place, ") +
                        kStartAgain);
}

// Interrupts the engine's check at the limit. The check is one long step of the engine
// that only an interrupt from another thread ends; an interrupt that falls between two
// statements is forgotten, so it is repeated until the check has returned.
class CheckDeadline {
 public:
  // The thread keeps a reference to the connection, so the connection must outlive this object. If
  // no thread can be started, the check still runs, but unbounded.
  CheckDeadline(db::Connection& connection, std::chrono::milliseconds limit) {
    try {
      timer_ = std::thread([this, &connection, limit] { run(connection, limit); });
    } catch (const std::system_error&) {
      log::warn(log::target::kStorage, "the database check runs without its time limit", {});
    }
  }
  ~CheckDeadline() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the timer thread cannot miss the change between testing `done_`
      // and going to sleep. The join then makes sure that no interrupt reaches the connection
      // after this object is gone.
      done_ = true;
    }
    changed_.notify_all();
    if (timer_.joinable()) timer_.join();
  }
  CheckDeadline(const CheckDeadline&) = delete;
  CheckDeadline& operator=(const CheckDeadline&) = delete;

 private:
  void run(db::Connection& connection, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto finished = [this] { return done_; };
    // With a limit of 2000 ms, a check that ends after 300 ms returns here without an interrupt; a
    // longer one is interrupted at about 2000 ms and then about every 10 ms until the destructor
    // sets `done_`.
    if (changed_.wait_for(lock, limit, finished)) return;
    do {
      connection.interrupt();
    } while (!changed_.wait_for(lock, std::chrono::milliseconds(10), finished));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread timer_;
};

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += (text.empty() ? "" : "; ") + row;
  return text;
}

Result<void> judge_engine_failure(const fs::path& file, const DbError& error) {
  // Extended result codes keep the primary code in their low byte, so variants share a case:
  // SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff is 11, SQLITE_CORRUPT.
  switch (error.extended_code & 0xff) {
    case SQLITE_NOTADB: return fail(unusable_file(file, "is not a database", error.message));
    case SQLITE_CORRUPT: return fail(unusable_file(file, "is damaged", error.message));
    case SQLITE_INTERRUPT:
      log::warn(log::target::kStorage, "the database check did not finish within its limit",
                {{"path", file.string()}});
      return {};
    default:
      // Not a lasting fault of the file that the check could name: opening it decides.
      log::warn(log::target::kStorage, "the database check could not run", {{"error", error.message}});
      return {};
  }
}

Result<void> run_engine_check(const fs::path& file, std::chrono::milliseconds limit) {
  db::ConnectionSettings settings;
  settings.path = file;
  settings.read_only = true;
  settings.statement_cache_capacity = 0;
  auto connection = db::Connection::open(settings);
  if (!connection) return judge_engine_failure(file, connection.error());
  // The lambda bounds the life of the deadline: its thread is joined as soon as the query returns,
  // before the rows are judged and while the connection is still open. Opening the connection is
  // not covered by the limit.
  db::DbResult<std::vector<std::string>> rows = [&] {
    CheckDeadline deadline(**connection, limit);
    return (*connection)->fetch_all(kQuickCheck, [](db::RowReader& row) { return row.finish(row.text("quick_check")); });
  }();
  if (!rows) return judge_engine_failure(file, rows.error());
  // A sound database yields exactly one row, "ok"; otherwise the rows describe problems. Any other
  // result, even an empty one, is treated as damage.
  if (rows->size() == 1 && rows->front() == "ok") return {};
  return fail(unusable_file(file, "is damaged", joined(*rows)));
}

}  // namespace

Result<void> check_store_before_opening(const fs::path& folder, const fs::path& file,
                                        std::chrono::milliseconds limit) {
  // The folder matters even when the file itself is writable, because SQLite creates its journal
  // or write-ahead log beside the database.
  if (!writable(folder)) return fail(read_only(folder, "The data folder"));
  struct stat found {};
  if (::stat(file.c_str(), &found) != 0) {
    if (errno == ENOENT) return {};  // a first start: the file is created empty
    return fail(cannot_use(file, "The local database", std::string("cannot be read: ") + std::strerror(errno),
                           std::string("Check the file and its folder, ") + kStartAgain));
  }
  // Tested before the write access, since a folder can be writable too and would otherwise go on
  // to the engine, while a read-only one would get advice meant for a file.
  if (S_ISDIR(found.st_mode)) {
    return fail(cannot_use(file, "The local database", "is a folder, not a database file",
                           std::string("Move that folder elsewhere, ") + kStartAgain));
  }
  if (!writable(file)) return fail(read_only(file, "The local database"));
  return run_engine_check(file, limit);
}

}  // namespace korvelt
