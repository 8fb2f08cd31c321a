/*
 * Drives local shells on real pseudo-terminals, mostly through JSON commands sent to a test core,
 * then checks the answers, the events and the terminal output that come back. An open yields the
 * session id that later writes, resizes and closes must carry. The terminal echoes typed input, so
 * commands are worded so that the awaited text appears only in the shell's result, never in the
 * echo. Tests about leaks and leftover jobs look at the process itself through /proc, which ties
 * them to Linux.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/local_pty/local_pty_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/temp_dir.h"

namespace korvelt {
namespace {

using testing_support::payload_field;
using testing_support::make_temp_dir;
using testing_support::SshTestCore;

// The request text is spliced in as raw JSON, so a caller's own request must be a complete object.
// ASSERT macros need a void function, so a refused open is only recorded here; an error body
// without an id then gives "", and the calls that follow fail as well.
std::string open_shell(SshTestCore& core, const char* request = R"({"cols":80,"rows":24,"shell":"/bin/sh"})") {
  const auto answer = core.call("local_pty_open", std::string(R"({"request":)") + request + "}");
  EXPECT_TRUE(answer.ok) << answer.body;
  const auto reply = nlohmann::json::parse(answer.body);
  return reply.value("id", "");
}

// Both fields must match in the same event, so a status of another session in the same core does
// not count. An empty result from the wait becomes false.
bool has_status(SshTestCore& core, const std::string& id, const char* status) {
  return core
      .wait_for("local:status",
                [&](const Event& e) { return payload_field(e, "sessionId") == id && payload_field(e, "status") == status; })
      .has_value();
}

// Building the arguments with nlohmann escapes quotes and newlines, so callers can pass shell text
// as it is typed. Tests that splice data into a raw string must write the JSON escape themselves.
testing_support::Answer write_to(SshTestCore& core, const std::string& id, const std::string& data) {
  return core.call("local_pty_write", nlohmann::json{{"sessionId", id}, {"data", data}}.dump());
}

// Descriptors of this process on pseudo-terminals, and whether each is close-on-exec.
std::vector<bool> pty_descriptors() {
  std::vector<bool> out;
  // The iteration holds a descriptor on the directory itself; its link does not point to a
  // terminal, so the filter below drops it.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    // A descriptor may be closed by another thread between listing and reading its link, and is
    // then skipped. The master side shows as /dev/ptmx, the shell's side as /dev/pts/ and a
    // number.
    if (error || !(target == "/dev/ptmx" || target.starts_with("/dev/pts/"))) continue;
    const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    // The sign is tested first because a failed fcntl returns -1, which has every bit set and
    // would pass for close-on-exec.
    out.push_back(flags >= 0 && (flags & FD_CLOEXEC) != 0);
  }
  return out;
}

// A process that has not ended (a zombie has ended).
bool process_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat file means the process has ended and has been reaped.
  if (!std::getline(in, line)) return false;
  // The program name stands in parentheses and may hold spaces or parentheses itself, so the last
  // one is sought. In "12 (a) b) Z 1" the state letter Z is two characters after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls /proc because the jobs are children of the shell, and waitpid works only on a process's
// own children. The process is looked at before the clock, so one that has already ended passes
// with a limit of zero too.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Sizes out of range are clamped, not refused: 10 columns become 20 and 201 rows become 200. The
// answer reports the size in use, not the one asked for.
TEST(LocalPtyTest, OpenAnswersTheSummaryAfterStartingAndRunningEvents) {
  SshTestCore core;
  const auto answer = core.call("local_pty_open", R"({"request":{"cols":10,"rows":201,"shell":"/bin/sh"}})");
  ASSERT_TRUE(answer.ok) << answer.body;
  const auto reply = nlohmann::json::parse(answer.body);
  const std::string id = reply["id"];
  EXPECT_EQ(id.size(), 36u);
  // Comparing the whole text also fixes the order of the keys and rules out extra ones.
  EXPECT_EQ(answer.body, R"({"id":")" + id + R"(","title":"Local","shell":"/bin/sh","status":"running","cols":20,"rows":200})");
  const auto statuses = core.events().named("local:status");
  // Nothing is waited for: both events must already be there when the open answers. More may
  // follow, hence at least two.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].payload, R"({"sessionId":")" + id + R"(","status":"starting"})");
  EXPECT_EQ(statuses[1].payload, R"({"sessionId":")" + id + R"(","status":"running"})");
}

TEST(LocalPtyTest, InputReachesTheShellAndItsOutputComesBack) {
  SshTestCore core;
  const std::string id = open_shell(core);
  // Plain text is written as typed, also when it happens to be valid Base64 ("test").
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"echo test"})").ok);
  // The first write has no line end, so the shell runs both pieces as one line, "echo
  // test-$((1+1))". The echo shows the sum unsolved; only the result reads "test-2".
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"-$((1+1))\r"})").ok);
  EXPECT_TRUE(core.wait_for_output("local:data", id, "test-2"));
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"base64:ZWNobyAkKCg2KjcpKXgK"})").ok);
  // The terminal turns the newline of the output into \r\n, which the echoed input would not place
  // after this text.
  EXPECT_TRUE(core.wait_for_output("local:data", id, "42x\r\n"));
  // Empty input is accepted, not treated as an error.
  EXPECT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":""})").ok);
}

TEST(LocalPtyTest, TheShellSeesTheTerminalTypeAndTheResizedSize) {
  SshTestCore core;
  const std::string id = open_shell(core);
  // Resizing clamps like opening does: 501 columns become 500 and 3 rows become 5.
  ASSERT_TRUE(core.call("local_pty_resize", R"({"sessionId":")" + id + R"(","cols":501,"rows":3})").ok);
  ASSERT_TRUE(core.call("local_pty_write",
                        R"({"sessionId":")" + id + R"(","data":"echo \"$TERM $COLORTERM\"; stty size\n"})")
                  .ok);
  EXPECT_TRUE(core.wait_for_output("local:data", id, "xterm-256color truecolor"));
  // stty prints rows before columns, so this is 5 rows by 500 columns as the shell's side of the
  // terminal sees it.
  EXPECT_TRUE(core.wait_for_output("local:data", id, "5 500"));
  const auto list = core.call("local_pty_list");
  EXPECT_NE(list.body.find(R"("cols":500,"rows":5)"), std::string::npos) << list.body;
}

TEST(LocalPtyTest, AShellThatExitsStaysListedAsExitedUntilClosed) {
  testing_support::LogCapture capture;
  SshTestCore core;
  const std::string id = open_shell(core);
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"exit\n"})").ok);
  // The end of output after the shell leaves (EIO on the master) is a normal end, not an error.
  ASSERT_TRUE(has_status(core, id, "exited"));
  EXPECT_TRUE(core.events().named("local:error").empty());
  EXPECT_TRUE(capture.matching("local pty read error").empty());
  EXPECT_NE(core.call("local_pty_list").body.find(R"("status":"exited")"), std::string::npos);
  // Closing a session whose shell has already gone still succeeds; it is what takes the entry off
  // the list and sends the removed event.
  ASSERT_TRUE(core.call("local_pty_close", R"({"sessionId":")" + id + R"("})").ok);
  EXPECT_EQ(core.call("local_pty_list").body, "[]");
  EXPECT_EQ(core.events().named("local:removed").back().payload, R"({"sessionId":")" + id + R"("})");
}

TEST(LocalPtyTest, CloseKillsTheShellAndItsJobsWithoutWaitingLong) {
  SshTestCore core;
  const std::string id = open_shell(core);
  // An ignored signal stays ignored across exec, so sleep is as deaf to HUP and TERM as the shell.
  // A close that relied on either would have to wait out the 60 seconds.
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"trap '' HUP TERM; sleep 60\n"})").ok);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(core.call("local_pty_close", R"({"sessionId":")" + id + R"("})").ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(core.events().named("local:removed").size(), 1u);
  EXPECT_TRUE(has_status(core, id, "exited"));
}

TEST(LocalPtyTest, AProgramThatDoesNotReadNeverHoldsUpTheCaller) {
  SshTestCore core;
  const std::string id = open_shell(core);
  // The program reads nothing until the test lets it go (by creating the file).
  const std::filesystem::path go = make_temp_dir("pty-go") / "go";
  // Raw mode lifts the line-length limit of the terminal's line editing, so a paste without a
  // newline can pass whole, and -echo keeps it out of the output. The split quotes keep "awake"
  // and "count:" out of the echoed command; head and wc then count exactly the bytes that arrive.
  ASSERT_TRUE(write_to(core, id, "stty raw -echo; echo raw-$((1+1)); while [ ! -e '" + go.string() +
                                     "' ]; do sleep 0.05; done; echo \"aw\"\"ake\"; "
                                     "echo \"cou\"\"nt:$(head -c 200000 | wc -c)\"\n")
                  .ok);
  // The paste must not start before raw mode is on, and "raw-2" is printed just after stty.
  ASSERT_TRUE(core.wait_for_output("local:data", id, "raw-2"));
  // The paste is queued, not pushed through the caller.
  const auto pasted = write_to(core, id, std::string(200000, '.'));
  ASSERT_TRUE(pasted.ok) << pasted.body;
  // The program is still in its loop, so the write answered before any of the paste was read.
  EXPECT_EQ(core.output_of("local:data", id).find("awake"), std::string::npos);
  std::ofstream(go.string()).close();
  // Every byte still arrives, in order, once the program reads.
  EXPECT_TRUE(core.wait_for_output("local:data", id, "count:200000"));
  std::filesystem::remove_all(go.parent_path());
}

// One chunk is 716,800 bytes. The first is queued though nobody reads it, while a second would
// bring the total to 1,433,600 and is refused.
TEST(LocalPtyTest, InputBeyondWhatTheTerminalMayHoldIsRefused) {
  testing_support::LogCapture capture;
  SshTestCore core;
  const std::string id = open_shell(core);
  ASSERT_TRUE(write_to(core, id, "stty raw -echo; echo raw-$((1+1)); sleep 600\n").ok);
  ASSERT_TRUE(core.wait_for_output("local:data", id, "raw-2"));
  const std::string chunk(700 * 1024, '.');
  EXPECT_TRUE(write_to(core, id, chunk).ok);
  EXPECT_EQ(write_to(core, id, chunk).body,
            R"({"code":"CONFLICT","message":"The local terminal is not taking input this fast; try again once it has caught up."})");
  EXPECT_EQ(capture.matching("local pty input refused").size(), 1u);
  // The refused chunk must not have been queued in part or have shut the input, or this byte would
  // not be taken.
  EXPECT_TRUE(write_to(core, id, "x").ok);  // a little more still fits
}

TEST(LocalPtyTest, CloseEndsEveryJobOfTheTerminalAndItsDescriptors) {
  SshTestCore core;
  // The test run may itself have terminal descriptors, so the final check compares with this count
  // instead of zero.
  const auto before = pty_descriptors();
  const std::string id = open_shell(core);
  for (const bool close_on_exec : pty_descriptors()) EXPECT_TRUE(close_on_exec) << "a fork elsewhere would inherit it";
  // Jobs in process groups of their own, one of them deaf to the hang-up.
  // The quotes keep the labels out of the echoed command line.
  ASSERT_TRUE(write_to(core, id, "set -m; sleep 600 & echo \"j\"\"ob=$!;\"; (trap '' HUP; exec sleep 601) & echo \"d\"\"eaf=$!;\"\n").ok);
  // Waits up to 500 × 10 ms for the label. The ';' shows that the number is complete: output
  // arrives in pieces, and "job=12" could be the start of "job=1234;". atoi stops at the ';'.
  const auto pid_after = [&](const std::string& label) -> pid_t {
    for (int tries = 0; tries < 500; ++tries) {
      const std::string output = core.output_of("local:data", id);
      const auto at = output.find(label);
      if (at != std::string::npos && output.find(';', at) != std::string::npos) {
        return std::atoi(output.c_str() + at + label.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  };
  const pid_t job = pid_after("job=");
  // exec replaces the subshell, so this is the pid of the sleep itself, which inherits the ignored
  // HUP.
  const pid_t deaf = pid_after("deaf=");
  // A pid of -1 must stop the test here: /proc has no such entry, so ends_within would report it
  // as ended.
  ASSERT_GT(job, 0);
  ASSERT_GT(deaf, 0);

  ASSERT_TRUE(core.call("local_pty_close", R"({"sessionId":")" + id + R"("})").ok);
  EXPECT_TRUE(ends_within(job, std::chrono::seconds(5)));
  EXPECT_TRUE(ends_within(deaf, std::chrono::seconds(5)));
  EXPECT_TRUE(has_status(core, id, "exited"));
  EXPECT_EQ(core.events().named("local:removed").size(), 1u);
  EXPECT_EQ(pty_descriptors().size(), before.size()) << "the terminal's descriptors are closed";
}

TEST(LocalPtyTest, AReaderThatCannotStartFailsTheOpenAndLeavesNothing) {
  testing_support::LogCapture capture;
  SshTestCore core;
  LocalPtyOptions options;
  // Stands in for starting the reader thread: it never runs the function and returns an error
  // text, which makes the open fail at that step.
  options.start_thread = [](const std::string&, std::function<void()>) -> std::optional<std::string> {
    return "Resource temporarily unavailable";
  };
  // A service apart from the core's own, so the failing starter applies to this one alone.
  LocalPtyService service(core.app(), options);
  const auto before = pty_descriptors();
  const auto opened = service.open_local_pty(80, 24, std::string("/bin/sh"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), AppError::conflict("Could not start the local terminal reader."));
  EXPECT_EQ(capture.matching("spawn reader thread failed").size(), 1u);
  EXPECT_TRUE(service.list_local_ptys().empty());
  EXPECT_EQ(pty_descriptors().size(), before.size());
}

TEST(LocalPtyTest, TheShellStartsInTheUsersHome) {
  const std::filesystem::path home = make_temp_dir("home");
  const char* saved = std::getenv("HOME");
  // Copied before HOME changes, because setenv may invalidate the pointer that getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  SshTestCore core;
  const std::string id = open_shell(core);
  ASSERT_TRUE(write_to(core, id, "echo \"at:$(pwd):\"\n").ok);
  // The colons on both sides make the match exact; a folder below home would not pass.
  EXPECT_TRUE(core.wait_for_output("local:data", id, "at:" + home.string() + ":"));
  // A HOME that was not set is removed again, since an empty one is not the same to programs that
  // read it.
  if (saved != nullptr) ::setenv("HOME", previous.c_str(), 1); else ::unsetenv("HOME");
  std::filesystem::remove_all(home);
}

TEST(LocalPtyTest, UnknownIdsAreNotFound) {
  SshTestCore core;
  const std::string not_found = R"({"code":"NOT_FOUND","message":"Local terminal was not found."})";
  // Writing, resizing and closing must all give the same answer for an unknown id, and the empty
  // list afterwards shows that none of them created a session.
  for (const auto& [command, args] : std::initializer_list<std::pair<const char*, const char*>>{
           {"local_pty_write", R"({"sessionId":"nope","data":"x"})"},
           {"local_pty_resize", R"({"sessionId":"nope","cols":80,"rows":24})"},
           {"local_pty_close", R"({"sessionId":"nope"})"}}) {
    const auto answer = core.call(command, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, not_found) << command;
  }
  EXPECT_EQ(core.call("local_pty_list").body, "[]");
}

TEST(LocalPtyTest, AShellThatCannotStartIsRefusedAndNothingIsRegistered) {
  testing_support::LogCapture capture;
  SshTestCore core;
  // An empty shell name is not replaced by the default; it is tried as given and fails, so the
  // message has empty parentheses.
  const auto empty = core.call("local_pty_open", R"({"request":{"cols":80,"rows":24,"shell":""}})");
  EXPECT_EQ(empty.body, R"({"code":"CONFLICT","message":"Could not start the local shell ()."})");
  // The failed start is reported by the open itself, not later as a shell that exited.
  const auto missing = core.call("local_pty_open", R"({"request":{"cols":80,"rows":24,"shell":"/no/such/shell"}})");
  EXPECT_EQ(missing.body, R"({"code":"CONFLICT","message":"Could not start the local shell (/no/such/shell)."})");
  EXPECT_EQ(capture.matching("spawn shell failed").size(), 2u);
  EXPECT_EQ(core.call("local_pty_list").body, "[]");
}

TEST(LocalPtyTest, ExitClosesEveryTerminal) {
  SshTestCore core;
  const std::string first = open_shell(core);
  const std::string second = open_shell(core);
  core.ptys().close_all_local_ptys();
  // Nothing is waited for, so both removals must be complete when the call returns.
  EXPECT_EQ(core.events().named("local:removed").size(), 2u);
  EXPECT_TRUE(core.ptys().list_local_ptys().empty());
}

// Only an absent choice leads to a default. A given text is returned untouched, even with a
// leading space or empty, which is why opening with "" fails.
TEST(LocalShellChoiceTest, TheRequestedShellIsUsedUnchanged) {
  EXPECT_EQ(choose_local_shell(std::string(" /bin/sh")), " /bin/sh");
  EXPECT_EQ(choose_local_shell(std::string()), "");
  EXPECT_FALSE(choose_local_shell(std::nullopt).empty());
}

}  // namespace
}  // namespace korvelt
