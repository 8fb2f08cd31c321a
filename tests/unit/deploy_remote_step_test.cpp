// The remote step's watcher on its own, as a server that leaves the processes of a closed
// channel alone would run it: the login shell runs the command line in a session of its
// own with the channel as its input, and closing that input is all a cancel does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "services/deploy/remote_step.h"
#include "tests/support/step_processes.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::kStepTagVariable;
using testing_support::live_step_processes;
using testing_support::StepCase;
using testing_support::stubborn_step_cases;

bool wait_for(const std::function<bool()>& state, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The login shell started as a server starts it, input from `input`: in a session of its
// own (OpenSSH) or in the server's (as some small servers do).
pid_t start_login_shell(const std::string& shell, const std::string& line, int input, const std::string& tag,
                        bool own_session = true) {
  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!text.starts_with("SHELL=") && !text.starts_with(std::string(kStepTagVariable) + "=")) env_texts.push_back(text);
  }
  env_texts.push_back("SHELL=" + shell);
  env_texts.push_back(std::string(kStepTagVariable) + "=" + tag);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = shell;
  std::string dash_c = "-c";
  std::string command = line;
  char* argv[] = {program.data(), dash_c.data(), command.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

class RemoteStepWatcher : public ::testing::TestWithParam<const char*> {};

// Each login shell, each step: once the channel's input is closed nothing of the step runs.
TEST_P(RemoteStepWatcher, ClosingTheInputEndsEveryProcessOfTheStep) {
  const std::string shell = GetParam();
  if (::access(shell.c_str(), X_OK) != 0) GTEST_SKIP() << shell << " is not installed (scripts/setup.sh --test)";
  const fs::path base = testing_support::make_temp_dir("step");
  const std::size_t rows = stubborn_step_cases(base).size();
  for (std::size_t index = 0; index < 2 * rows; ++index) {
    const std::size_t row_index = index % rows;
    const bool own_session = index < rows;
    const fs::path dir = base / std::to_string(index);
    fs::create_directories(dir);
    const StepCase row = stubborn_step_cases(dir)[row_index];
    const std::string why = shell + (own_session ? ", leading its session: " : ", in the server's session: ") + row.why;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(index);
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    const pid_t leader = start_login_shell(shell, remote_step_command(row.command), channel[0], tag, own_session);
    ::close(channel[0]);
    ASSERT_GT(leader, 0) << why;
    EXPECT_TRUE(wait_for([&] { return fs::exists(dir / "STARTED"); }, 30s)) << why << ": the step never started";
    ::close(channel[1]);
    EXPECT_TRUE(wait_for([&] { return live_step_processes(tag).empty(); }, 30s))
        << why << ": processes of the step run on after its channel closed";
    EXPECT_FALSE(fs::exists(dir / "BUILT")) << why << ": the step went on to write its marker";
    if (!row.text.empty()) {
      std::ifstream written(dir / "TEXT");
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), row.text) << why;
    }
    for (const pid_t left : live_step_processes(tag)) ::kill(left, SIGKILL);
    int status = 0;
    ::waitpid(leader, &status, 0);
  }
  fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(LoginShells, RemoteStepWatcher, ::testing::Values("/bin/sh", "/usr/bin/tcsh"),
                         [](const auto& shell) { return fs::path(shell.param).filename().string(); });

// A step that ends on its own keeps its exit status and leaves what it started running,
// as a restart that starts a server in the background does.
TEST(RemoteStepCommand, AStepThatEndsOnItsOwnPassesItsStatusAndKeepsWhatItStarted) {
  const fs::path dir = testing_support::make_temp_dir("step-own");
  const std::string tag = dir.filename().string();
  int channel[2];
  ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
  const pid_t leader = start_login_shell(
      "/bin/sh", remote_step_command("sleep 30 >/dev/null 2>&1 & echo $! > '" + (dir / "DAEMON").string() + "'" + "; exit 4"),
      channel[0], tag);
  ::close(channel[0]);
  ASSERT_GT(leader, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(leader, &status, 0), leader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
  ::close(channel[1]);
  std::ifstream daemon(dir / "DAEMON");
  pid_t started = 0;
  ASSERT_TRUE(daemon >> started);
  EXPECT_EQ(::kill(started, 0), 0) << "the background server was ended with the step";
  ::kill(started, SIGKILL);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvelt
