#include <gtest/gtest.h>

#include "services/redaction/redact.h"
#include "services/risk/command_risk.h"

namespace korvelt {
namespace {

std::vector<std::string> names_of(const RedactionOutcome& outcome) {
  std::vector<std::string> names;
  for (const auto& match : outcome.matches) names.emplace_back(match.name);
  return names;
}

TEST(RedactionTest, EachSecretShapeIsReplacedAndNearMissesStay) {
  const struct {
    std::string text;
    std::string expected;
    std::vector<std::string> names;
  } cases[] = {
      {"", "", {}},
      {"nothing to see", "nothing to see", {}},
      {"key AKIAABCDEFGHIJKLMNOP here", "key [redacted:aws_access_key] here", {"aws_access_key"}},
      {"ghp_abcdefghijklmnopqrst1 and ghp_zyxwvutsrqponmlkjihg2",
       "[redacted:github_pat] and [redacted:github_pat]", {"github_pat"}},
      {"sk-ant-api03-abcdefghijklmnopqrstuv", "[redacted:anthropic_key]", {"anthropic_key"}},
      {"sk-proj-Ab_cd-efghijklmnopqrstuvwx", "[redacted:openai_key]", {"openai_key"}},
      {"authorization: bearer abcdefghijklmnop", "authorization: [redacted:bearer]", {"bearer"}},
      {"Bearer short", "Bearer short", {}},
      {"password=abc", "password=abc", {}},
      {"PASSWD: \"hunter22\"", "[redacted:ssh_password]\"", {"ssh_password"}},
      {"-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----", "[redacted:pem_block]", {"pem_block"}},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\na\nb\n-----END OPENSSH PRIVATE KEY----- tail",
       "[redacted:pem_block] tail", {"pem_block"}},
  };
  for (const auto& c : cases) {
    const auto outcome = redact_secrets(c.text);
    EXPECT_EQ(outcome.text, c.expected) << c.text;
    EXPECT_EQ(names_of(outcome), c.names) << c.text;
    EXPECT_TRUE(redact_secrets(outcome.text).matches.empty()) << "stable: " << c.text;
  }
}

TEST(CommandRiskTest, CommandsGetTheirLevelAndReason) {
  const struct {
    const char* command;
    int level;
  } cases[] = {
      {"sudo rm -rf /tmp/x", 2}, {"sudo apt update", 1},         {"ls -la", 0},
      {"RM -RF build", 2},       {"echo data > /dev/sda", 0},    {"echo data>/dev/sda", 2},
      {"git push --force-with-lease", 2}, {"chmod 777 /x", 1},   {"chmod -R 777 /", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_risk_level(c.command), c.level) << c.command;
    const auto reasons = classify_command_risk(c.command);
    if (c.level == 0) {
      EXPECT_TRUE(reasons.empty()) << c.command;
    } else {
      ASSERT_EQ(reasons.size(), 1u) << c.command;
      EXPECT_EQ(reasons[0], c.level == 2 ? kDestructiveReason : kElevatedReason) << c.command;
    }
  }
}

}  // namespace
}  // namespace korvelt
