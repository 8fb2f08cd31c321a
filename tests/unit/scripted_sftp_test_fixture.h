#pragma once
// The file commands against the scripted SFTP server of scripted_sftp_server.h: a host
// whose key is trusted, a short request limit, and helpers to start a command, read its
// answer within a bound that only a hang reaches, and count what the server received.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>

#include "tests/unit/sftp_host_test_fixture.h"

namespace korvelt::files_test {

using namespace std::chrono_literals;

inline constexpr auto kAnswerBound = 30s;  // far beyond every injected limit; only a hang reaches it
// The request limit of the tests about a server that falls silent: long enough for the
// scripted server's python3 to start on a loaded machine, which only the silent INIT
// meets.
inline constexpr auto kRequestLimit = 2s;
// The request limit of the tests about anything else: a slow start is no failure there.
inline constexpr auto kUnhurriedLimit = 10s;

class ScriptedSftpTest : public SftpHostTest {
 protected:
  ScriptedSftpTest() : SftpHostTest(true) {}

  void SetUp() override {
    SftpHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    trust("ed25519", "ed25519");
    files_.options().sftp.request_limit = kRequestLimit;
  }

  std::future<testing_support::Answer> start(std::string_view command, const nlohmann::json& args) {
    return files_.core().start_call(command, args.dump());
  }

  // The message of an answer that must be a failure with `code`; "(no answer)" when it
  // did not come in time.
  static std::string failure(std::future<testing_support::Answer>& answer, const std::string& code) {
    if (answer.wait_for(kAnswerBound) != std::future_status::ready) return "(no answer)";
    const testing_support::Answer got = answer.get();
    EXPECT_FALSE(got.ok) << got.body;
    const auto body = nlohmann::json::parse(got.body, nullptr, false);
    if (!body.is_object()) return got.body;
    EXPECT_EQ(body.value("code", ""), code) << got.body;
    return body.value("message", "");
  }

  static nlohmann::json success(std::future<testing_support::Answer>& answer) {
    if (answer.wait_for(kAnswerBound) != std::future_status::ready) return "(no answer)";
    const testing_support::Answer got = answer.get();
    EXPECT_TRUE(got.ok) << got.body;
    return nlohmann::json::parse(got.body, nullptr, false);
  }

  std::size_t requests_of_type(int type) const {
    const std::string wanted = "request " + std::to_string(type);
    std::size_t count = 0;
    for (const auto& line : server_log()) count += line == wanted ? 1 : 0;
    return count;
  }

  nlohmann::json download(const std::string& path, const std::string& name, const std::string& kind, const fs::path& into) {
    return transfer(endpoint("/"), nlohmann::json::array({item(path, name, kind)}), local_endpoint(into));
  }
};

// The bytes the scripted server serves: byte i is i % 251.
inline std::string served_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

}  // namespace korvelt::files_test
