// The program's end while file commands still run against an SFTP server that garbles
// replies: the core and its real end run in a process of their own, a dozen commands in
// flight, the end begun after a different stretch of work each time. It must end with
// status 0 every time: no thread may touch what the end has ended or freed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>

#include "services/process/subprocess.h"
#include "tests/unit/scripted_sftp_test_fixture.h"

namespace korvelt::files_test {
namespace {

class ExitUnderSftpWorkTest : public ScriptedSftpTest {};

TEST_F(ExitUnderSftpWorkTest, TheProgramEndsWithStatusZeroWhenItClosesMidWork) {
  set_mode("garble 3");
  const fs::path dir = make_private_dir("exit-probe");
  const fs::path key = dir / "key";
  std::ofstream(key) << sshd_.client_private_key();
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  constexpr int kRuns = 12;
  constexpr int kInFlight = 12;
  for (int run = 0; run < kRuns; ++run) {
    const int work_ms = 200 + run * 250;  // the end comes at a different point of the work each time
    SCOPED_TRACE("run " + std::to_string(run) + " after " + std::to_string(work_ms) + " ms of work");
    const fs::path work = dir / ("run" + std::to_string(run));
    fs::create_directories(work);
    auto output = std::make_shared<std::pair<std::mutex, std::string>>();
    ChildLaunch launch;
    launch.program = KORVELT_EXIT_PROBE;
    launch.args = {std::to_string(sshd_.port()), sshd_.user(), sshd_.host_key_fingerprint("ed25519"), key.string(),
                   work.string(), std::to_string(work_ms), std::to_string(kInFlight)};
    launch.on_output = [output](OutputStream, std::string_view chunk) {
      std::lock_guard lock(output->first);
      output->second.append(chunk);
      if (output->second.size() > 20000) output->second.erase(0, output->second.size() - 20000);
    };
    auto probe = Subprocess::spawn(std::move(launch));
    ASSERT_TRUE(probe) << probe.error().text;
    const auto status = (*probe)->wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(2));
    std::string said;
    {
      std::lock_guard lock(output->first);
      said = output->second;
    }
    ASSERT_TRUE(status) << "the program did not end\n" << said;
    EXPECT_EQ(status->signal, 0) << said;
    EXPECT_EQ(status->code.value_or(-1), 0) << said;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace korvelt::files_test
