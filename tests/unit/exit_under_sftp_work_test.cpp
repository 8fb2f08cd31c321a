// The program's end while file commands still run against an SFTP server that garbles
// replies: the core and its real end run in a process of their own, a dozen commands in
// flight, the end begun after a different stretch of work each time. It must end with
// status 0 every time: no thread may touch what the end has ended or freed. It must end
// as well when its parent has stopped reading its output, which holds every line it writes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "services/process/subprocess.h"
#include "tests/unit/scripted_sftp_test_fixture.h"

namespace korvelt::files_test {
namespace {

constexpr int kInFlight = 12;
constexpr std::size_t kKeptOutput = 20000;
// Far beyond the exit's own limits; only an end that never comes reaches it.
constexpr auto kEndBound = std::chrono::seconds(60);

// The program the spawn helper `helper` runs, or 0.
pid_t helped_child(pid_t helper) {
  std::ifstream children("/proc/" + std::to_string(helper) + "/task/" + std::to_string(helper) + "/children");
  pid_t child = 0;
  return children >> child ? child : 0;
}

// Fills the pipe behind `pid`'s standard output through a descriptor of our own (its own
// blocking mode is left alone), so that nothing it writes fits any more. The bytes written;
// 0 when its output is no pipe.
std::size_t fill_output_pipe(pid_t pid) {
  const fs::path output = "/proc/" + std::to_string(pid) + "/fd/1";
  std::error_code error;
  if (fs::read_symlink(output, error).string().rfind("pipe:", 0) != 0) return 0;
  const int fd = ::open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::string block(4096, '.');
  std::size_t written = 0;
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), size);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  ::close(fd);
  return written;
}

// Whether `pid` (our child, not reaped yet) ends within `bound`.
bool ends_within(pid_t pid, std::chrono::milliseconds bound) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ready{fd, POLLIN, 0};
  int got = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  do {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    got = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got > 0;
}

class ExitUnderSftpWorkTest : public ScriptedSftpTest {
 protected:
  void SetUp() override {
    ScriptedSftpTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_mode("garble 3");
    dir_ = make_private_dir("exit-probe");
    std::ofstream(dir_ / "key") << sshd_.client_private_key();
    fs::permissions(dir_ / "key", fs::perms::owner_read | fs::perms::owner_write);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
    ScriptedSftpTest::TearDown();
  }

  // The probe in a work folder of its own, its end begun after `work_ms` of work.
  ChildLaunch probe(const std::string& name, int work_ms, OutputHandler on_output) {
    const fs::path work = dir_ / name;
    fs::create_directories(work);
    ChildLaunch launch;
    launch.program = KORVELT_EXIT_PROBE;
    launch.args = {std::to_string(sshd_.port()), sshd_.user(), sshd_.host_key_fingerprint("ed25519"),
                   (dir_ / "key").string(), work.string(), std::to_string(work_ms), std::to_string(kInFlight)};
    launch.on_output = std::move(on_output);
    return launch;
  }

  fs::path dir_;
};

// The last of what a probe said, for a failure's message.
struct Said {
  std::mutex mutex;
  std::string text;

  void add(std::string_view chunk) {
    std::lock_guard lock(mutex);
    text.append(chunk);
    if (text.size() > kKeptOutput) text.erase(0, text.size() - kKeptOutput);
  }
  std::string get() {
    std::lock_guard lock(mutex);
    return text;
  }
};

TEST_F(ExitUnderSftpWorkTest, TheProgramEndsWithStatusZeroWhenItClosesMidWork) {
  constexpr int kRuns = 12;
  for (int run = 0; run < kRuns; ++run) {
    const int work_ms = 200 + run * 250;  // the end comes at a different point of the work each time
    SCOPED_TRACE("run " + std::to_string(run) + " after " + std::to_string(work_ms) + " ms of work");
    auto said = std::make_shared<Said>();
    auto child = Subprocess::spawn(
        probe("run" + std::to_string(run), work_ms, [said](OutputStream, std::string_view chunk) { said->add(chunk); }));
    ASSERT_TRUE(child) << child.error().text;
    const auto status = (*child)->wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(2));
    ASSERT_TRUE(status) << "the program did not end\n" << said->get();
    EXPECT_EQ(status->signal, 0) << said->get();
    EXPECT_EQ(status->code.value_or(-1), 0) << said->get();
  }
}

// Once the probe begins its end, its output pipe is filled and read no more; a connect held
// by a silent port keeps the end waiting until the backstop's deadline.
TEST_F(ExitUnderSftpWorkTest, TheProgramEndsWhenItsOutputIsReadNoMore) {
  struct Stall {
    std::promise<pid_t> pid;
    std::shared_future<pid_t> known = pid.get_future().share();
    bool begun = false;  // reader thread only
    std::size_t filled = 0;
    bool ended_unread = false;
  };
  auto stall = std::make_shared<Stall>();
  auto said = std::make_shared<Said>();
  auto child = Subprocess::spawn(probe("unread", 1000, [stall, said](OutputStream stream, std::string_view chunk) {
    if (stall->begun) return;
    said->add(chunk);
    if (stream != OutputStream::kStdout || said->get().find("closing with calls pending") == std::string::npos) return;
    // From here on this thread reads nothing until the probe has ended or the bound has passed.
    stall->begun = true;
    const pid_t pid = stall->known.get();
    stall->filled = fill_output_pipe(helped_child(pid));
    stall->ended_unread = ends_within(pid, kEndBound);
  }));
  ASSERT_TRUE(child) << child.error().text;
  stall->pid.set_value((*child)->pid());
  const auto status = (*child)->wait_until(std::chrono::steady_clock::now() + kEndBound * 2);
  ASSERT_TRUE(status) << "the program did not end\n" << said->get();
  EXPECT_GT(stall->filled, 0U) << said->get();
  EXPECT_TRUE(stall->ended_unread) << "the end waited for its output to be read\n" << said->get();
  EXPECT_EQ(status->signal, 0) << said->get();
  EXPECT_EQ(status->code.value_or(-1), 0) << said->get();
}

}  // namespace
}  // namespace korvelt::files_test
