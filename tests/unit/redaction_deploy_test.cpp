#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "services/redaction/deploy_redaction.h"

namespace korvelt {
namespace {

struct Case {
  const char* why;
  std::string input;
  std::string expected;
};

TEST(RedactDeploySecrets, MasksValuesAndKeepsKeysAndSeparators) {
  const std::vector<Case> cases{
      {"empty text", "", ""},
      {"no separator", "nothing to see here", "nothing to see here"},
      {"password key", "DB_PASSWORD=hunter2", "DB_PASSWORD=[REDACTED]"},
      {"lower case keeps its case", "db_password=hunter2", "db_password=[REDACTED]"},
      {"spaces around the colon stay", "API_TOKEN  :  abc123", "API_TOKEN  :  [REDACTED]"},
      {"two on a line", "A_KEY=1 B_SECRET=2", "A_KEY=[REDACTED] B_SECRET=[REDACTED]"},
      {"comma separated, comma stays", "A_KEY=1,B_SECRET=2", "A_KEY=[REDACTED],B_SECRET=[REDACTED]"},
      {"key word inside a longer key", "GH_TOKEN_FILE=/run/t", "GH_TOKEN_FILE=[REDACTED]"},
      {"empty value takes the next word", "PASSWORD=\nnext line", "PASSWORD=\n[REDACTED] line"},
      {"innocent key, marker in value", "url=https-secret-thing", "url=[REDACTED]"},
      {"value with semicolons in pass one", "SECRET=a;b=c", "SECRET=[REDACTED]"},
      {"double-quoted value", "PASSWORD=\"two words\"", "PASSWORD=\"[REDACTED]\""},
      {"single-quoted value", "export API_KEY='x y z'", "export API_KEY='[REDACTED]'"},
      {"JSON member", R"({"password": "hunter 2"})", R"({"password": "[REDACTED]"})"},
      {"URL password", "remote: https://deploy:s3cr3t@git.example/app.git",
       "remote: https://deploy:[REDACTED]@git.example/app.git"},
      {"URL with a token as user", "https://ghp_abcdef@github.example/x", "https://[REDACTED]@github.example/x"},
      {"ssh URL user stays", "To ssh://git@127.0.0.1:2222/srv/app.git", "To ssh://git@127.0.0.1:2222/srv/app.git"},
      {"bearer header", "Authorization: Bearer eyJhbGciOi.payload.sig", "Authorization: Bearer [REDACTED]"},
      {"basic header", "authorization: Basic dXNlcjpwYXNz", "authorization: Basic [REDACTED]"},
      {"private key block", "x\n-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\nBBBB\n-----END OPENSSH PRIVATE KEY-----\ny",
       "x\n-----BEGIN OPENSSH PRIVATE KEY-----\n[REDACTED]\n-----END OPENSSH PRIVATE KEY-----\ny"},
      {"unterminated key block", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n", "-----BEGIN RSA PRIVATE KEY-----\n[REDACTED]"},
      {"public key armour untouched", "-----BEGIN PUBLIC KEY-----\nAAAA", "-----BEGIN PUBLIC KEY-----\nAAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_deploy_secrets(c.input), c.expected) << c.why;
}

TEST(RedactDeploySecrets, ConcurrentFirstUseCompilesOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = redact_deploy_secrets("TOKEN=abc"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "TOKEN=[REDACTED]");
}

TEST(DeployLineRedactor, APartialLineWaitsForItsEnd) {
  DeployLineRedactor redactor;
  EXPECT_EQ(redactor.feed("building\nDB_PASS"), "building\n");
  EXPECT_EQ(redactor.feed("WORD=hun"), "");
  EXPECT_EQ(redactor.feed("ter2\ndone"), "DB_PASSWORD=[REDACTED]\n");
  EXPECT_EQ(redactor.finish(), "done");
  EXPECT_EQ(redactor.finish(), "");
}

TEST(DeployLineRedactor, AKeyBlockSplitOverChunksIsMaskedWhole) {
  DeployLineRedactor redactor;
  std::string out = redactor.feed("key:\n-----BEGIN OPENSSH PRIVATE");
  out += redactor.feed(" KEY-----\nb3BlbnNzaC1rZXktdjEAAAA\nAAAABG5v");
  out += redactor.feed("bmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE KEY-----\nafter\n");
  EXPECT_EQ(out, "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\n[REDACTED]\n-----END OPENSSH PRIVATE KEY-----\nafter\n");
  DeployLineRedactor open_ended;
  std::string open = open_ended.feed("-----BEGIN EC PRIVATE KEY-----\nAAAA\n");
  open += open_ended.finish();
  EXPECT_EQ(open, "-----BEGIN EC PRIVATE KEY-----\n[REDACTED]");
}

// Whatever the chunks, the live text is what the stored text becomes.
TEST(DeployLineRedactor, AValueOnTheLineAfterItsKeyIsMaskedLiveAsWhenStored) {
  const std::vector<std::vector<std::string>> feeds{
      {"PASSWORD:\n", "hunter2\n"},
      {"PASSWORD:", "\n  hunter2\nafter\n"},
      {"db_password =\n\n", "\n", "hunter2 tail\n"},
      {"user:\n", "my-secret-value\n"},
      {"API_TOKEN=\n"},
      {"Status:\n", "ok\n", "plain line\n"},
  };
  for (const auto& chunks : feeds) {
    DeployLineRedactor redactor;
    std::string live;
    std::string whole;
    for (const auto& chunk : chunks) {
      live += redactor.feed(chunk);
      whole += chunk;
    }
    live += redactor.finish();
    EXPECT_EQ(live, redact_deploy_secrets(whole)) << whole;
    EXPECT_EQ(live.find("hunter2"), std::string::npos) << whole;
  }
  DeployLineRedactor redactor;
  EXPECT_EQ(redactor.feed("SECRET:\n"), "") << "the key waits for its value";
  EXPECT_EQ(redactor.feed("s3cr3t\nnext\n"), "SECRET:\n[REDACTED]\nnext\n");
}

}  // namespace
}  // namespace korvelt
