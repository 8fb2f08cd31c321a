/*
 * Starts real child processes, mostly small shell scripts, and checks how their output, input,
 * exit and descendants are handled. Output arrives through a handler while the child runs and is
 * gathered in a sink that must outlive the child; tests that look at it early take its lock, the
 * others read it after a wait has returned. Several scripts print process ids, which the tests
 * then follow through /proc to see whether a process still lives. The later tests end a child in
 * different ways, or kill the program that started it, and require that nothing it started
 * remains.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/build_config.h"
#include "services/process/subprocess.h"
#include "tests/support/step_processes.h"
#include "tests/support/temp_dir.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets just the program and its arguments. Handler, stdin pipe, working folder and environment
// keep their defaults until a test changes them on the returned value.
ChildLaunch launch_of(std::string program, std::vector<std::string> args) {
  ChildLaunch launch;
  launch.program = std::move(program);
  launch.args = std::move(args);
  return launch;
}

// Collects both streams of one child.
struct Collected {
  // The handler can run while the test thread is looking at the text, so both sides lock. Tests
  // that read without the lock do so after waiting for the child.
  std::mutex mutex;
  std::string out;
  std::string err;
  OutputHandler handler() {
    // The handler holds a pointer to this object. Each sink is therefore declared before its
    // child, so that the child is destroyed first and can't write into a dead sink.
    return [this](OutputStream stream, std::string_view chunk) {
      std::lock_guard lock(mutex);
      (stream == OutputStream::kStdout ? out : err).append(chunk);
    };
  }
};

// Runs a script in a shell and returns the child. A failed spawn is recorded as a test failure and
// gives a null pointer; the error text is read only in that case.
std::unique_ptr<Subprocess> start_shell(const std::string& script, Collected& sink, bool stdin_pipe = false) {
  ChildLaunch launch = launch_of("/bin/sh", {"-c", script});
  launch.on_output = sink.handler();
  launch.stdin_pipe = stdin_pipe;
  auto child = Subprocess::spawn(std::move(launch));
  EXPECT_TRUE(child) << child.error().text;
  return child ? std::move(*child) : nullptr;
}

// The first line a child printed, read as a process id (0 when none came within 10 s).
pid_t wait_for_pid(Collected& sink) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(sink.mutex);
      // Waits for the newline and not just for digits: output comes in pieces, and "12" might be
      // the beginning of "1234".
      if (sink.out.find('\n') != std::string::npos) return static_cast<pid_t>(std::stol(sink.out));
    }
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

// The arguments hold spaces, quotes and shell syntax. They would come out changed if a shell read
// them on the way, and the bar after each shows where one argument ends.
TEST(Subprocess, ArgumentsArriveAsTheyAreAndBothStreamsAreRead) {
  Collected sink;
  ChildLaunch launch = launch_of("printf", {"%s|%s|", "a path with spaces", "it's $(not) `run`"});
  launch.on_output = sink.handler();
  auto child = Subprocess::spawn(std::move(launch));
  ASSERT_TRUE(child);
  const ExitStatus status = (*child)->wait();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(sink.out, "a path with spaces|it's $(not) `run`|");

  Collected both;
  auto shell = start_shell("echo out; echo err >&2; exit 7", both);
  EXPECT_EQ(shell->wait().code, 7);
  EXPECT_EQ(both.out, "out\n");
  EXPECT_EQ(both.err, "err\n");
}

TEST(Subprocess, AProgramThatCannotStartIsAnErrorOfItsKindNotAChild) {
  const fs::path dir = testing_support::make_temp_dir("spawn-error");
  const fs::path not_executable = dir / "plain-file";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  // Removes the execute bit for everyone, so starting the file is refused even for a privileged
  // user.
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* why;
    std::string program;
    std::optional<fs::path> working_dir;
    SpawnError::Kind kind;
    int error_number;
  };
  // The first two cases give the same error number for different reasons: /bin/true exists, so
  // there it is the folder that can't be found. The child never runs in any of them, and the error
  // must reach the caller of spawn.
  const std::vector<Case> cases = {
      {"no such program on PATH", "korvelt-no-such-program", std::nullopt, SpawnError::Kind::kMissing, ENOENT},
      {"the working folder is gone", "/bin/true", fs::path("/nonexistent/folder"), SpawnError::Kind::kMissing, ENOENT},
      {"a file without the execute bit", not_executable.string(), std::nullopt, SpawnError::Kind::kRefused, EACCES},
  };
  for (const auto& c : cases) {
    ChildLaunch launch = launch_of(c.program, {});
    launch.working_dir = c.working_dir;
    auto started = Subprocess::spawn(std::move(launch));
    ASSERT_FALSE(started) << c.why;
    EXPECT_EQ(started.error().kind, c.kind) << c.why;
    EXPECT_EQ(started.error().error_number, c.error_number) << c.why;
    EXPECT_EQ(started.error().text, std::strerror(c.error_number)) << c.why;
  }
  fs::remove_all(dir);
}

TEST(Subprocess, StdinIsNullUnlessWrittenAndTheWorkingFolderAndEnvironmentApply) {
  Collected quiet;
  // With an empty stdin cat ends at once and the script goes on to "done". If the child had
  // inherited a terminal or an open pipe, cat would wait for input and the timed wait below would
  // fail.
  auto reads_null = start_shell("cat; echo done", quiet);
  ASSERT_TRUE(reads_null->wait_until(Subprocess::Clock::now() + 10s));
  EXPECT_EQ(quiet.out, "done\n");

  Collected fed;
  auto cat = start_shell("cat", fed, true);
  EXPECT_TRUE(cat->write_stdin("line one\nline two\n", Subprocess::Clock::now() + 30s, 30s));
  // cat reads until end of file, so without this close the wait below would never return.
  cat->close_stdin();
  EXPECT_EQ(cat->wait().code, 0);
  EXPECT_EQ(fed.out, "line one\nline two\n");

  const fs::path dir = testing_support::make_temp_dir("subprocess");
  Collected where;
  ChildLaunch launch = launch_of("/bin/sh", {"-c", "pwd; echo \"$KORVELT_PROBE\""});
  launch.working_dir = dir;
  launch.environment = {"KORVELT_PROBE=set here"};
  launch.on_output = where.handler();
  auto child = Subprocess::spawn(std::move(launch));
  ASSERT_TRUE(child);
  (*child)->wait();
  // The folder is compared in canonical form, because the child may report the resolved path when
  // the temporary folder is reached through a symbolic link.
  EXPECT_EQ(where.out, fs::canonical(dir).string() + "\nset here\n");
  fs::remove_all(dir);
}

TEST(Subprocess, TheChildHasItsOwnGroupAndDefaultSignals) {
  Collected group;
  auto shell = start_shell("ps -o pgid= -p $$", group);
  shell->wait();
  // Searched for and not compared, since ps may pad the number with spaces. The group id equals
  // the child's pid because the child leads the group.
  EXPECT_NE(group.out.find(std::to_string(shell->pid())), std::string::npos) << group.out;

  // SIGPIPE is ignored in this process; the child itself (no shell between) gets it back at
  // its default, with nothing blocked.
  ignore_sigpipe_process_wide();
  Collected sink;
  ChildLaunch launch = launch_of("grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"});
  launch.on_output = sink.handler();
  auto child = Subprocess::spawn(std::move(launch));
  ASSERT_TRUE(child);
  (*child)->wait();
  EXPECT_NE(sink.out.find("SigBlk:\t0000000000000000"), std::string::npos) << sink.out;
  // The C library keeps two of its own real-time signals; SIGPIPE must not be ignored.
  const auto ignored = std::stoull(sink.out.substr(sink.out.find("SigIgn:\t") + 8, 16), nullptr, 16);
  // Bit n-1 of the mask stands for signal n. SIGPIPE is 13 on Linux, so the bit tested is 1 << 12,
  // or 0x1000; the other bits may be set without failing the test.
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << sink.out;
}

// A write to a child that reads nothing has three ways to end early. In each case just one of them
// is short and the others are a minute away, so the result tells which one took effect.
TEST(Subprocess, AWriteToAChildThatStopsReadingEndsAtItsLimitOrWhenCancelled) {
  // A megabyte is far more than a pipe holds, so each write below must wait for room.
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    const char* why;
    std::chrono::milliseconds until_deadline;
    // Limits how long the write may go without the child taking a byte, while the deadline limits
    // the write as a whole.
    std::chrono::milliseconds idle_limit;
    bool cancel;
    StdinStop expected;
  };
  const std::vector<Case> cases = {
      {"the deadline passes while the child reads nothing", 300ms, 60s, false, StdinStop::kTimedOut},
      {"no byte is taken within the idle limit", 60s, 300ms, false, StdinStop::kTimedOut},
      {"another thread cancels the write", 60s, 60s, true, StdinStop::kCancelled},
  };
  for (const auto& c : cases) {
    Collected sink;
    auto child = start_shell("sleep 30", sink, true);
    std::thread canceller;
    if (c.cancel) {
      canceller = std::thread([&] {
        // The pause lets the write fill the pipe and start waiting, so that the cancel meets a
        // write in progress.
        std::this_thread::sleep_for(100ms);
        child->cancel_stdin_writes();
      });
    }
    const auto started = Subprocess::Clock::now();
    auto wrote = child->write_stdin(megabyte, started + c.until_deadline, c.idle_limit);
    // Joined before the assertions: a fatal one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(wrote) << c.why;
    EXPECT_EQ(wrote.error().stop, c.expected) << c.why;
    EXPECT_LT(Subprocess::Clock::now() - started, 20s) << c.why;
    if (c.cancel) {
      EXPECT_EQ(child->write_stdin("x", Subprocess::Clock::now() + 60s, 60s).error().stop, StdinStop::kCancelled)
          << "a cancel holds for every later write";
    }
    child->end_tree();
  }

  Collected sink;
  auto gone = start_shell("exit 0", sink, true);
  // The child has to be gone first. Its end of the pipe is then closed, and the write fails at
  // once instead of waiting for room.
  ASSERT_TRUE(gone->wait_until(Subprocess::Clock::now() + 30s));
  auto broken = gone->write_stdin(megabyte, Subprocess::Clock::now() + 60s, 60s);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().stop, StdinStop::kFailed);
  EXPECT_EQ(broken.error().reason, "Broken pipe");
}

// The close may come from another thread while a write waits for room: it ends that write
// at once and closes the descriptor only after the writer has let it go.
TEST(Subprocess, ClosingStdinFromAnotherThreadEndsTheWriteWaitingForRoom) {
  Collected sink;
  // exec keeps the process id, so the number the shell prints still names the process holding the
  // pipe once sleep has replaced it.
  auto child = start_shell("echo $$; exec sleep 600", sink, true);
  const pid_t shell = wait_for_pid(sink);
  ASSERT_GT(shell, 0);
  const std::string megabyte(1 << 20, 'x');
  // Both limits are ten minutes, far beyond the 30 seconds allowed below, so only the close can
  // end this write in time.
  auto writer = std::async(std::launch::async, [&] {
    return child->write_stdin(megabyte, Subprocess::Clock::now() + 10min, 10min);
  });
  // The writer waits once the pipe is full.
  const int pipe = ::open(("/proc/" + std::to_string(shell) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  // FIONREAD gives the bytes waiting in the pipe. Once they reach its capacity the writer has no
  // room left; the loop also ends if the write returns early, so a failing write can't hang the
  // test here.
  const int capacity = ::fcntl(pipe, F_GETPIPE_SZ);
  int queued = 0;
  while (queued < capacity && writer.wait_for(5ms) == std::future_status::timeout) ::ioctl(pipe, FIONREAD, &queued);
  ::close(pipe);
  child->close_stdin();
  ASSERT_EQ(writer.wait_for(30s), std::future_status::ready) << "the close left the writer waiting on its descriptor";
  auto wrote = writer.get();
  ASSERT_FALSE(wrote);
  // The write that was interrupted reports a cancel, while one begun after the close fails
  // outright; callers can tell the two apart.
  EXPECT_EQ(wrote.error().stop, StdinStop::kCancelled);
  EXPECT_EQ(child->write_stdin("x", Subprocess::Clock::now() + 1min, 1min).error().stop, StdinStop::kFailed);
  child->end_tree();
  child->wait();
}

TEST(Subprocess, ATimeOutLeavesTheChildRunningUntilTheGroupIsKilled) {
  Collected sink;
  // The grandchild keeps the pipes open: killing the group must end it too.
  auto child = start_shell("sleep 30 & echo started; wait", sink);
  // Running out of time gives an empty result and has no effect on the child, so the caller
  // decides what happens to it.
  EXPECT_FALSE(child->wait_until(Subprocess::Clock::now() + 200ms));
  EXPECT_FALSE(child->finished());
  child->end_tree();
  const auto status = child->wait_until(Subprocess::Clock::now() + 10s);
  ASSERT_TRUE(status);
  // Exit code and signal exclude each other: a child that was killed has a signal and no code.
  EXPECT_FALSE(status->code);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(sink.out, "started\n");
}

TEST(Subprocess, CancelFromAnotherThreadAndDropWhileRunningBothReap) {
  Collected sink;
  auto child = start_shell("sleep 30", sink);
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    // Called from a second thread while this one is blocked in wait, which must then return with
    // the kill as the reason.
    child->end_tree();
  });
  EXPECT_EQ(child->wait().signal, SIGKILL);
  canceller.join();

  // Kept outside the block, because the child object is gone by the time the pid is examined.
  pid_t dropped_pid = 0;
  {
    Collected ignored;
    auto running = start_shell("sleep 30", ignored);
    dropped_pid = running->pid();
  }
  // Dropped: killed and reaped, so the pid names no process (not even a zombie).
  EXPECT_EQ(::kill(dropped_pid, 0), -1);
}

TEST(Subprocess, AFloodIsReadWhileTheChildRuns) {
  // Atomic because the handler may run on another thread than the one that reads the total.
  std::atomic<std::size_t> bytes{0};
  // Five million bytes are far more than a pipe holds. If the output were read only after the
  // exit, the child would block on its writes and never get there.
  ChildLaunch launch = launch_of("/bin/sh", {"-c", "head -c 5000000 /dev/zero; echo end >&2"});
  launch.on_output = [&](OutputStream, std::string_view chunk) { bytes += chunk.size(); };
  auto child = Subprocess::spawn(std::move(launch));
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->wait_until(Subprocess::Clock::now() + 30s));
  // The last 4 bytes are "end" and its newline, which arrive on the other stream.
  EXPECT_EQ(bytes.load(), 5000000u + 4u);
}

// Field `index` (from 1) of /proc/PID/stat, after the command name.
long stat_field(pid_t pid, int index) {
  const std::string text = testing_support::read_process_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself contain spaces or parentheses, so the
  // fields are counted from the last closing one.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the space after it, which leaves field 3, the process state, as the
  // first word.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  // The loop header does all the work. For index 6 it reads fields 3, 4, 5 and 6, and the last one
  // read stays in the variable.
  for (int i = 3; i <= index && rest >> field; ++i) {
  }
  return std::stol(field);
}

// No closing parenthesis means that there was no stat line to read, so the process is gone. A
// zombie counts as ended too: it runs nothing and just waits for its parent to collect it.
bool gone_or_zombie(pid_t pid) {
  const std::string text = testing_support::read_process_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// A killed process doesn't vanish at the moment of the signal, so this polls for up to 30 seconds
// and returns false if it is still running then.
bool wait_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!gone_or_zombie(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Subprocess, AChildStartsInASessionOfItsOwnWithNoTerminal) {
  Collected sink;
  // The sleep keeps the shell alive while its stat line is read.
  auto child = start_shell("echo $$; sleep 5", sink);
  const pid_t shell = wait_for_pid(sink);
  ASSERT_GT(shell, 0);
  // Fields 6 and 7 of the stat line: the session and the controlling terminal.
  const long session = stat_field(shell, 6);
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
  EXPECT_EQ(session, static_cast<long>(child->pid())) << "the child leads its own session";
  EXPECT_EQ(stat_field(shell, 7), 0) << "no controlling terminal";
  child->end_tree();
  child->wait();
}

// The program dies without a word (kill -9): what it started, and what that started, goes too.
TEST(Subprocess, WhatAChildStartedEndsWhenTheProgramThatStartedItDies) {
  Collected sink;
  // A stand-in program: a shell that starts a build-like pair through the helper, as
  // Subprocess does, prints the pids and waits.
  const std::string helper = build::kSpawnHelperPath;
  // The second grandchild starts a session of its own, out of the helper's group.
  auto program = start_shell(
      "echo $$; '" + helper + "' $$ -- /bin/sh -c 'sleep 60 & echo $!; setsid sleep 61 & echo $!; wait' ; sleep 60",
      sink);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string out;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(sink.mutex);
      out = sink.out;
    }
    if (std::count(out.begin(), out.end(), '\n') >= 3) break;
    std::this_thread::sleep_for(10ms);
  }
  std::istringstream pids(out);
  pid_t stand_in = 0;
  pid_t grandchild = 0;
  pid_t own_session = 0;
  ASSERT_TRUE(pids >> stand_in >> grandchild >> own_session) << out;
  // Both have to be alive before the kill; otherwise finding them gone afterwards would prove
  // nothing.
  ASSERT_FALSE(gone_or_zombie(grandchild));
  ASSERT_FALSE(gone_or_zombie(own_session));
  ::kill(stand_in, SIGKILL);
  EXPECT_TRUE(wait_gone(grandchild)) << "the grandchild outlived the program";
  EXPECT_TRUE(wait_gone(own_session)) << "the grandchild in a session of its own outlived the program";
  // Tidies up after a failed check, so that a process that survived doesn't linger beyond the
  // test.
  if (!gone_or_zombie(own_session)) ::kill(own_session, SIGKILL);
  program->end_tree();
  program->wait();
}

// The first `count` lines a child printed, read as process ids (empty when they did not
// all come within 30 s).
std::vector<pid_t> wait_for_pids(Collected& sink, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string out;
    {
      std::lock_guard lock(sink.mutex);
      out = sink.out;
    }
    // Counts complete lines, so a pid that has arrived only in part is not read.
    if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= count) {
      std::istringstream lines(out);
      std::vector<pid_t> pids(count);
      for (auto& pid : pids) lines >> pid;
      return pids;
    }
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

// Every way a child ends takes all it started with it: a process that left for a session
// of its own, and one that ignores TERM, included.
TEST(Subprocess, NoDescendantOutlivesAnyEndOfItsChild) {
  enum class End { kChildExits, kOwnerEnds, kProgramDies };
  struct Way {
    const char* why;
    End end;
  };
  struct Tree {
    const char* why;
    const char* start;  // starts the descendant and prints its pid
  };
  const std::vector<Way> ways = {
      {"the child exits on its own", End::kChildExits},
      {"its owner ends it", End::kOwnerEnds},
      {"the program that started it is killed", End::kProgramDies},
  };
  const std::vector<Tree> trees = {
      {"a grandchild in a session of its own", "setsid sleep 61 & echo $!"},
      {"a child and grandchild that ignore TERM", "trap '' TERM; sleep 62 & echo $!"},
  };
  const std::string helper = build::kSpawnHelperPath;
  // Three ends and two kinds of tree make six combinations, each with processes of its own; the
  // text built here names the failing one.
  for (const auto& way : ways) {
    for (const auto& tree : trees) {
      const std::string why = std::string(way.why) + ", " + tree.why;
      Collected sink;
      std::unique_ptr<Subprocess> child;
      pid_t descendant = 0;
      if (way.end == End::kProgramDies) {
        // A stand-in program that starts the child through the helper, as Subprocess does.
        // The child's text goes in double quotes, so the stand-in expands none of its "$".
        std::string inner = std::string(tree.start) + "; wait";
        // Puts a backslash before each dollar sign. In "echo $!" the sign is at 5; after the
        // insertion it is at 6, so the search resumes at 7. Resuming any earlier would find the
        // same sign again and never finish.
        for (std::size_t at = inner.find('$'); at != std::string::npos; at = inner.find('$', at + 2)) inner.insert(at, "\\");
        child = start_shell("echo $$; '" + helper + "' $$ -- /bin/sh -c \"" + inner + "\"; sleep 60", sink);
        const auto pids = wait_for_pids(sink, 2);
        ASSERT_EQ(pids.size(), 2u) << why;
        descendant = pids[1];
        ASSERT_FALSE(gone_or_zombie(descendant)) << why;
        ::kill(pids[0], SIGKILL);
      } else {
        // With "exit 0" the child leaves while its descendant is still running; with "wait" it
        // stays until something ends it.
        const char* rest = way.end == End::kChildExits ? "; exit 0" : "; wait";
        child = start_shell(std::string(tree.start) + rest, sink);
        const auto pids = wait_for_pids(sink, 1);
        ASSERT_EQ(pids.size(), 1u) << why;
        descendant = pids[0];
        if (way.end == End::kOwnerEnds) child->end_tree();
        // A descendant that stayed alive would hold the output pipes open, so this wait succeeding
        // already suggests that the tree is gone; the pid check below confirms it.
        const auto status = child->wait_until(Subprocess::Clock::now() + 30s);
        ASSERT_TRUE(status) << why << ": the child's streams stayed open";
        if (way.end == End::kChildExits) {
          EXPECT_EQ(status->code, 0) << why << ": the exit is passed on";
        } else {
          EXPECT_EQ(status->signal, SIGKILL) << why << ": the end reads as a kill";
        }
      }
      EXPECT_TRUE(wait_gone(descendant)) << why << ": a descendant outlived its child";
      if (!gone_or_zombie(descendant)) ::kill(descendant, SIGKILL);
      // Runs for all three ends, so it also has to work on a child that has already finished and
      // been waited for.
      child->end_tree();
      child->wait();
    }
  }
}

}  // namespace
}  // namespace korvelt
