#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "services/risk/tool_risk.h"

namespace korvelt {
namespace {

struct RiskCase {
  const char* name;
  const char* description;  // null: none
  ToolRiskClass risk;
  const char* why;
};

void expect_classes(const std::initializer_list<RiskCase>& cases) {
  for (const auto& c : cases) {
    const auto description = c.description ? std::optional<std::string_view>(c.description) : std::nullopt;
    const auto verdict = classify_tool_verb(c.name, description);
    EXPECT_EQ(verdict.risk_class, c.risk) << c.name << ": " << c.why;
    EXPECT_EQ(verdict.requires_approval, c.risk != ToolRiskClass::kRead) << c.name << ": " << c.why;
  }
}

TEST(ToolRiskRuleTest, AReadWordBesideAWordOfActionNeedsApproval) {
  expect_classes({
      {"execute_query", nullptr, ToolRiskClass::kMutate, "executes whatever the query says"},
      {"run_sql_query", nullptr, ToolRiskClass::kMutate, "run is a word of action"},
      {"get_and_purge", nullptr, ToolRiskClass::kMutate, "purges after reading"},
      {"kill_and_list", nullptr, ToolRiskClass::kMutate, "the action comes first"},
      {"send_email_and_get_receipt", nullptr, ToolRiskClass::kExternalNetwork, "sends before it reads"},
      {"search_and_replace", nullptr, ToolRiskClass::kMutate, "replaces what it finds"},
      {"exec_command_list", nullptr, ToolRiskClass::kMutate, "exec"},
      {"dropTableAndShow", nullptr, ToolRiskClass::kMutate, "camelCase words of action"},
      {"query.set-value", nullptr, ToolRiskClass::kMutate, "set"},
      {"reset_and_view", nullptr, ToolRiskClass::kMutate, "reset"},
      {"stop_and_inspect", nullptr, ToolRiskClass::kMutate, "stop"},
      {"get_and_frobnicate", nullptr, ToolRiskClass::kExternalNetwork, "an unknown verb after \"and\""},
      {"list_then_archive_logs", nullptr, ToolRiskClass::kMutate, "archive after \"then\""},
      {"list_then_frobnicate_logs", nullptr, ToolRiskClass::kExternalNetwork, "an unknown verb after \"then\""},
      {"ship", nullptr, ToolRiskClass::kExternalNetwork, "no read verb at all"},
      {"github_list_issues", nullptr, ToolRiskClass::kExternalNetwork, "a prefix before the read verb"},
      {"view_log", "Returns a copy of the last run and its closed issues", ToolRiskClass::kMutate,
       "prose that names actions, even as nouns, fails closed"},
      {"list_users_and_groups", nullptr, ToolRiskClass::kExternalNetwork,
       "a noun after \"and\" cannot be told from an unknown verb"},
  });
}

TEST(ToolRiskRuleTest, NamesThatOnlyReadStayReadOnly) {
  expect_classes({
      {"get_status", "Shows the status", ToolRiskClass::kRead, "a read verb and a noun"},
      {"list_files", nullptr, ToolRiskClass::kRead, "plural nouns are not verbs"},
      {"get_and_list", nullptr, ToolRiskClass::kRead, "both verbs read"},
      {"search_then_show", nullptr, ToolRiskClass::kRead, "a read verb after \"then\""},
      {"get_settings", nullptr, ToolRiskClass::kRead, "\"settings\" is not \"set\""},
      {"query_runs", nullptr, ToolRiskClass::kRead, "\"runs\" is a noun of a name"},
      {"describe_dataset", nullptr, ToolRiskClass::kRead, "\"set\" inside a word"},
      {"fetch_reset_history", nullptr, ToolRiskClass::kMutate, "in a name, reset counts even as a noun"},
  });
}

TEST(ToolRiskRuleTest, ADescriptionThatNamesAChangeNeedsApproval) {
  expect_classes({
      {"get_status", "Shows the status and can delete stale lock files", ToolRiskClass::kMutate, "delete"},
      {"get_status", "Deletes stale lock files", ToolRiskClass::kMutate, "an inflected verb"},
      {"list_jobs", "Lists jobs, dropped ones included", ToolRiskClass::kMutate, "a doubled consonant"},
      {"read_inbox", "Reads the inbox and sends a receipt", ToolRiskClass::kExternalNetwork, "sends"},
      {"show_plan", "Shows the plan, then deploys", ToolRiskClass::kMutate, "deploys"},
      {"get_updates", "Updating the cache as it reads", ToolRiskClass::kMutate, "updating"},
      {"get_weather", "Weather for a city", ToolRiskClass::kRead, "nothing of change"},
  });
}

TEST(ToolRiskRuleTest, OnlyANameThatBeginsWithAReadVerbAndNamesNoActionReads) {
  expect_classes({
      {"get_unlink", "Unlinks the named file", ToolRiskClass::kMutate, "unlink is a word of action"},
      {"fetch_ban_user", "Bans a user account", ToolRiskClass::kMutate, "ban"},
      {"mark_as_read", "Marks the given messages as read", ToolRiskClass::kMutate, "it begins with mark"},
      {"unsubscribe_list", "Unsubscribes the user from a mailing list", ToolRiskClass::kMutate,
       "it begins with unsubscribe"},
      {"query", "Runs any SQL statement against the production database", ToolRiskClass::kMutate,
       "its description runs statements"},
      {"archive_and_list", nullptr, ToolRiskClass::kMutate, "archive comes first"},
      {"ban_and_list_users", nullptr, ToolRiskClass::kMutate, "ban comes first"},
      {"directory_tree", "Shows the tree of a directory", ToolRiskClass::kExternalNetwork,
       "it does not begin with a read verb"},
      {"frobnicate_list", nullptr, ToolRiskClass::kExternalNetwork, "an unknown first word"},
      {"get_thing", "Revokes, grants, approves, merges, closes, cancels or restarts things", ToolRiskClass::kMutate,
       "each of these words acts"},
      {"get_weather", "Weather for a city", ToolRiskClass::kRead, "reads"},
      {"list_directory", "Lists the entries of a directory", ToolRiskClass::kRead, "reads"},
      {"read_file", "Reads a file", ToolRiskClass::kRead, "reads"},
      {"read_text_file", "Reads a file as text", ToolRiskClass::kRead, "reads"},
      {"search_issues", "Searches issues by their text", ToolRiskClass::kRead, "reads"},
      {"describe_table", "Describes the columns of a table", ToolRiskClass::kRead, "reads"},
      {"show_status", "Shows the status", ToolRiskClass::kRead, "reads"},
      {"list_users", "Lists the users", ToolRiskClass::kRead, "reads"},
  });
  for (const char* word : {"unlink", "ban", "mark", "unsubscribe", "archive", "run", "kill", "revoke", "grant",
                           "approve", "merge", "close", "cancel", "restart"}) {
    const std::string name = std::string("get_") + word;
    EXPECT_TRUE(classify_tool_verb(name).requires_approval) << name;
  }
}

}  // namespace
}  // namespace korvelt
