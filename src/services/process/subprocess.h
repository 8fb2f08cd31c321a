#pragma once
// The one way the program starts a child process (git, rsync, /bin/sh -c, tool servers).
// Every child starts in a session of its own (no controlling terminal, so a prompt fails at
// once instead of stopping the child) with default signal dispositions and an empty
// signal mask, through korvelt-spawn-helper: the helper holds a parent-death signal and
// ends every descendant of the child when the program ends, however it ends, when its
// owner ends it (end_tree), and when the child itself exits. Its standard
// output and standard error are pipes read from the moment of the spawn by one reader
// thread, which hands every chunk to the caller's handlers and reaps the child when it
// exits. Standard input is /dev/null unless the caller asks to write it; then our end of
// the pipe is non-blocking and every write has a deadline. Pipes are created
// close-on-exec, so no other child inherits them. Every child is reaped, also when its
// Subprocess is dropped early (that ends it first).
//
// Thread safety: every member may be called from any thread; the handlers run on the
// reader thread, never two at once. A handler may wait, to push back on a child that
// writes faster than its caller reads (the child then waits on its pipe); whoever makes
// it wait must free it before the Subprocess is dropped, which joins the reader.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

enum class OutputStream { kStdout, kStderr };

// Receives the bytes of one stream as they arrive (never empty).
using OutputHandler = std::function<void(OutputStream stream, std::string_view chunk)>;
// Told once when a stream has ended (the child and everything it started closed it).
using StreamEndHandler = std::function<void(OutputStream stream)>;

struct ChildLaunch {
  // Looked up on PATH when it holds no "/".
  std::string program;
  // The arguments after the program name, passed as they are: no shell in between.
  std::vector<std::string> args;
  // The child's working folder; the parent's when absent.
  std::optional<std::filesystem::path> working_dir;
  // "NAME=value" entries set on top of the parent's environment.
  std::vector<std::string> environment;
  // A pipe the caller writes through write_stdin; /dev/null otherwise.
  bool stdin_pipe = false;
  OutputHandler on_output;
  StreamEndHandler on_stream_end;
  // Bytes asked of each pipe per read.
  std::size_t read_size = 8192;
};

// Why a write to the child's standard input stopped short.
enum class StdinStop { kFailed, kTimedOut, kCancelled };
struct StdinWriteError {
  StdinStop stop = StdinStop::kFailed;
  std::string reason;  // the system's error text when kFailed
};

// Why a child could not be started, with the system's text for the message: the program
// (or the working folder) is not there, it may not be run, it did not reach its exec within
// the start limit, or the system lacked something (descriptors, processes, memory).
// Callers decide on the kind, never on the text. Plain data.
struct SpawnError {
  enum class Kind { kMissing, kRefused, kDeadline, kSystem };
  Kind kind = Kind::kSystem;
  int error_number = 0;
  std::string text;  // the system's wording of error_number ("No such file or directory")

  static SpawnError from_errno(int error_number);
};

struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the child
  int signal = 0;
};

class Subprocess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the child, or says why it could not be started.
  static std::expected<std::unique_ptr<Subprocess>, SpawnError> spawn(ChildLaunch launch);

  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes every byte to the child's standard input, waiting for room in the pipe until
  // `deadline` and at most `idle_limit` without the child taking a byte (a child that stops
  // reading cannot hold the writer). kFailed with the system's error text once the child
  // closed it (SIGPIPE is ignored, so that is EPIPE, not a signal). Called by one thread at
  // a time.
  std::expected<void, StdinWriteError> write_stdin(std::string_view bytes, Clock::time_point deadline,
                                                   std::chrono::milliseconds idle_limit);
  // Ends a write in progress and every later one with kCancelled; from any thread.
  void cancel_stdin_writes();
  // Ends a write in progress (kCancelled) and closes our end; later writes fail. From any
  // thread: the descriptor is closed only once no write uses it.
  void close_stdin();

  // Waits until the child has exited and both streams have ended, or until `deadline`;
  // nothing when the deadline came first (the child keeps running).
  std::optional<ExitStatus> wait_until(Clock::time_point deadline);
  ExitStatus wait();
  bool finished() const;

  // Ends the child and every process it started, those in sessions of their own included:
  // the helper kills the whole tree and then itself (the child's end reads as SIGKILL); the
  // group is killed if the helper has not ended 2 s later. Without the helper, SIGKILL to the
  // group. Does not wait; harmless after the exit. Dropping a running Subprocess ends it so.
  void end_tree();

 private:
  struct Shared;
  Subprocess(pid_t pid, std::shared_ptr<Shared> shared, int stdin_fd);

  pid_t pid_;
  std::shared_ptr<Shared> shared_;
  std::mutex stdin_mutex_;  // held by a write for its whole length, and by the close
  int stdin_fd_;
  int cancel_fd_;  // an eventfd raised by cancel_stdin_writes and by close_stdin
};

// When korvelt-spawn-helper cannot be found, children start without it and would outlive
// a crash of the program: says so once, at WARN. Called at start-up.
void warn_if_spawn_helper_missing();

// SIGPIPE ignored for the whole process, so a write to a closed pipe or socket fails with
// EPIPE instead of ending the program. Called by the first spawn; idempotent.
void ignore_sigpipe_process_wide();

}  // namespace korvelt
