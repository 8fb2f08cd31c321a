#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "services/process/subprocess.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ChildLaunch launch_of(std::string program, std::vector<std::string> args) {
  ChildLaunch launch;
  launch.program = std::move(program);
  launch.args = std::move(args);
  return launch;
}

// Collects both streams of one child.
struct Collected {
  std::mutex mutex;
  std::string out;
  std::string err;
  OutputHandler handler() {
    return [this](OutputStream stream, std::string_view chunk) {
      std::lock_guard lock(mutex);
      (stream == OutputStream::kStdout ? out : err).append(chunk);
    };
  }
};

std::unique_ptr<Subprocess> start_shell(const std::string& script, Collected& sink, bool stdin_pipe = false) {
  ChildLaunch launch = launch_of("/bin/sh", {"-c", script});
  launch.on_output = sink.handler();
  launch.stdin_pipe = stdin_pipe;
  auto child = Subprocess::spawn(std::move(launch));
  EXPECT_TRUE(child) << child.error();
  return child ? std::move(*child) : nullptr;
}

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

TEST(Subprocess, AProgramThatCannotStartIsAnErrorNotAChild) {
  auto missing = Subprocess::spawn(launch_of("korvelt-no-such-program", {}));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  ChildLaunch launch = launch_of("/bin/true", {});
  launch.working_dir = "/nonexistent/folder";
  EXPECT_FALSE(Subprocess::spawn(std::move(launch)));
}

TEST(Subprocess, StdinIsNullUnlessWrittenAndTheWorkingFolderAndEnvironmentApply) {
  Collected quiet;
  auto reads_null = start_shell("cat; echo done", quiet);
  ASSERT_TRUE(reads_null->wait_until(Subprocess::Clock::now() + 10s));
  EXPECT_EQ(quiet.out, "done\n");

  Collected fed;
  auto cat = start_shell("cat", fed, true);
  EXPECT_TRUE(cat->write_stdin("line one\nline two\n"));
  cat->close_stdin();
  EXPECT_EQ(cat->wait().code, 0);
  EXPECT_EQ(fed.out, "line one\nline two\n");

  const fs::path dir = fs::temp_directory_path() / ("korvelt-subprocess-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Collected where;
  ChildLaunch launch = launch_of("/bin/sh", {"-c", "pwd; echo \"$KORVELT_PROBE\""});
  launch.working_dir = dir;
  launch.environment = {"KORVELT_PROBE=set here"};
  launch.on_output = where.handler();
  auto child = Subprocess::spawn(std::move(launch));
  ASSERT_TRUE(child);
  (*child)->wait();
  EXPECT_EQ(where.out, fs::canonical(dir).string() + "\nset here\n");
  fs::remove_all(dir);
}

TEST(Subprocess, TheChildHasItsOwnGroupAndDefaultSignals) {
  Collected group;
  auto shell = start_shell("ps -o pgid= -p $$", group);
  shell->wait();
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
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << sink.out;
}

TEST(Subprocess, ATimeOutLeavesTheChildRunningUntilTheGroupIsKilled) {
  Collected sink;
  // The grandchild keeps the pipes open: killing the group must end it too.
  auto child = start_shell("sleep 30 & echo started; wait", sink);
  EXPECT_FALSE(child->wait_until(Subprocess::Clock::now() + 200ms));
  EXPECT_FALSE(child->finished());
  child->kill_group();
  const auto status = child->wait_until(Subprocess::Clock::now() + 10s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->code);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(sink.out, "started\n");
}

TEST(Subprocess, CancelFromAnotherThreadAndDropWhileRunningBothReap) {
  Collected sink;
  auto child = start_shell("sleep 30", sink);
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    child->kill_group();
  });
  EXPECT_EQ(child->wait().signal, SIGKILL);
  canceller.join();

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
  std::atomic<std::size_t> bytes{0};
  ChildLaunch launch = launch_of("/bin/sh", {"-c", "head -c 5000000 /dev/zero; echo end >&2"});
  launch.on_output = [&](OutputStream, std::string_view chunk) { bytes += chunk.size(); };
  auto child = Subprocess::spawn(std::move(launch));
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->wait_until(Subprocess::Clock::now() + 30s));
  EXPECT_EQ(bytes.load(), 5000000u + 4u);
}

}  // namespace
}  // namespace korvelt
