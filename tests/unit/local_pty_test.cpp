#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "services/local_pty/local_pty_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/ssh_test_core.h"

namespace korvelt {
namespace {

using testing_support::payload_field;
using testing_support::SshTestCore;

std::string open_shell(SshTestCore& core, const char* request = R"({"cols":80,"rows":24,"shell":"/bin/sh"})") {
  const auto answer = core.call("local_pty_open", std::string(R"({"request":)") + request + "}");
  EXPECT_TRUE(answer.ok) << answer.body;
  const auto reply = nlohmann::json::parse(answer.body);
  return reply.value("id", "");
}

bool has_status(SshTestCore& core, const std::string& id, const char* status) {
  return core
      .wait_for("local:status",
                [&](const Event& e) { return payload_field(e, "sessionId") == id && payload_field(e, "status") == status; })
      .has_value();
}

testing_support::Answer write_to(SshTestCore& core, const std::string& id, const std::string& data) {
  return core.call("local_pty_write", nlohmann::json{{"sessionId", id}, {"data", data}}.dump());
}

TEST(LocalPtyTest, OpenAnswersTheSummaryAfterStartingAndRunningEvents) {
  SshTestCore core;
  const auto answer = core.call("local_pty_open", R"({"request":{"cols":10,"rows":201,"shell":"/bin/sh"}})");
  ASSERT_TRUE(answer.ok) << answer.body;
  const auto reply = nlohmann::json::parse(answer.body);
  const std::string id = reply["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(answer.body, R"({"id":")" + id + R"(","title":"Local","shell":"/bin/sh","status":"running","cols":20,"rows":200})");
  const auto statuses = core.events().named("local:status");
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].payload, R"({"sessionId":")" + id + R"(","status":"starting"})");
  EXPECT_EQ(statuses[1].payload, R"({"sessionId":")" + id + R"(","status":"running"})");
}

TEST(LocalPtyTest, InputReachesTheShellAndItsOutputComesBack) {
  SshTestCore core;
  const std::string id = open_shell(core);
  // Plain text is written as typed, also when it happens to be valid Base64 ("test").
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"echo test"})").ok);
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"-$((1+1))\r"})").ok);
  EXPECT_TRUE(core.wait_for_output("local:data", id, "test-2"));
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"base64:ZWNobyAkKCg2KjcpKXgK"})").ok);
  EXPECT_TRUE(core.wait_for_output("local:data", id, "42x\r\n"));
  EXPECT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":""})").ok);
}

TEST(LocalPtyTest, TheShellSeesTheTerminalTypeAndTheResizedSize) {
  SshTestCore core;
  const std::string id = open_shell(core);
  ASSERT_TRUE(core.call("local_pty_resize", R"({"sessionId":")" + id + R"(","cols":501,"rows":3})").ok);
  ASSERT_TRUE(core.call("local_pty_write",
                        R"({"sessionId":")" + id + R"(","data":"echo \"$TERM $COLORTERM\"; stty size\n"})")
                  .ok);
  EXPECT_TRUE(core.wait_for_output("local:data", id, "xterm-256color truecolor"));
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
  ASSERT_TRUE(core.call("local_pty_close", R"({"sessionId":")" + id + R"("})").ok);
  EXPECT_EQ(core.call("local_pty_list").body, "[]");
  EXPECT_EQ(core.events().named("local:removed").back().payload, R"({"sessionId":")" + id + R"("})");
}

TEST(LocalPtyTest, CloseKillsTheShellAndItsJobsWithoutWaitingLong) {
  SshTestCore core;
  const std::string id = open_shell(core);
  ASSERT_TRUE(core.call("local_pty_write", R"({"sessionId":")" + id + R"(","data":"trap '' HUP TERM; sleep 60\n"})").ok);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(core.call("local_pty_close", R"({"sessionId":")" + id + R"("})").ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(core.events().named("local:removed").size(), 1u);
  EXPECT_TRUE(has_status(core, id, "exited"));
}

TEST(LocalPtyTest, TheShellStartsInTheUsersHome) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("korvelt-home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const char* saved = std::getenv("HOME");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  SshTestCore core;
  const std::string id = open_shell(core);
  ASSERT_TRUE(write_to(core, id, "echo \"at:$(pwd):\"\n").ok);
  EXPECT_TRUE(core.wait_for_output("local:data", id, "at:" + home.string() + ":"));
  if (saved != nullptr) ::setenv("HOME", previous.c_str(), 1); else ::unsetenv("HOME");
  std::filesystem::remove_all(home);
}

TEST(LocalPtyTest, UnknownIdsAreNotFound) {
  SshTestCore core;
  const std::string not_found = R"({"code":"NOT_FOUND","message":"Local terminal was not found."})";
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
  const auto empty = core.call("local_pty_open", R"({"request":{"cols":80,"rows":24,"shell":""}})");
  EXPECT_EQ(empty.body, R"({"code":"CONFLICT","message":"Could not start the local shell ()."})");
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
  EXPECT_EQ(core.events().named("local:removed").size(), 2u);
  EXPECT_TRUE(core.ptys().list_local_ptys().empty());
}

TEST(LocalShellChoiceTest, TheRequestedShellIsUsedUnchanged) {
  EXPECT_EQ(choose_local_shell(std::string(" /bin/sh")), " /bin/sh");
  EXPECT_EQ(choose_local_shell(std::string()), "");
  EXPECT_FALSE(choose_local_shell(std::nullopt).empty());
}

}  // namespace
}  // namespace korvelt
