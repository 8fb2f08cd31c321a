// The list filters services apply to records: what each keeps, in which order, and where
// its limit stops it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/list_filters.h"

namespace korvelt {
namespace {

// Ids are the positions in the given list, so the expected ids below show both which entries
// survive and that their order is kept.
std::vector<AiAuditEntry> audit(const std::vector<std::string>& actions) {
  std::vector<AiAuditEntry> entries;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    AiAuditEntry entry;
    entry.id = std::to_string(i);
    entry.action = actions[i];
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> ids_of(const std::vector<AiAuditEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

// The limit counts kept entries, not examined ones: with 2 the plan filter passes over 1 and 2 and
// still returns 0 and 3. Entry 3 shows that the text may stand inside the action, as in
// mcp_plan_execute. The plan and chat filter leaves out plan_reject, entry 4, although its limit
// of 15 has room.
TEST(RecordsListFilters, AuditEntries) {
  const auto entries = audit({"plan_approve", "chat_send", "Plan_execute", "mcp_plan_execute", "plan_reject", "x"});
  EXPECT_EQ(ids_of(take_plan_audit_entries(entries, 2)), (std::vector<std::string>{"0", "3"}));
  EXPECT_EQ(ids_of(take_plan_audit_entries(entries, 10)), (std::vector<std::string>{"0", "3", "4"}));
  EXPECT_TRUE(take_plan_audit_entries(entries, 0).empty());
  // "chat" anywhere passes; an upper-case P does not match "plan_execute".
  EXPECT_EQ(ids_of(take_plan_and_chat_audit_entries(entries, 15)), (std::vector<std::string>{"0", "1", "3"}));
}

// Runbooks 1, 2 and 3 match in different places: the first text, the second text and a tag. The
// stored text matches whatever its case. A limit of 2 ends the result before the third match.
TEST(RecordsListFilters, Runbooks) {
  const std::vector<Runbook> runbooks = {
      {"1", "RESTART Nginx", "", {}, 0, 0},
      {"2", "t", "then restart it", {}, 0, 0},
      {"3", "t", "b", {"ops", "Restart"}, 0, 0},
      {"4", "t", "b", {}, 0, 0},
  };
  const auto ids = [](const std::vector<Runbook>& found) {
    std::vector<std::string> out;
    for (const auto& runbook : found) out.push_back(runbook.id);
    return out;
  };
  EXPECT_EQ(ids(find_matching_runbooks(runbooks, "restart", 5)), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ids(find_matching_runbooks(runbooks, "restart", 2)), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(find_matching_runbooks(runbooks, "RESTART", 5).empty());  // the query is not lower-cased
}

TEST(RecordsListFilters, ModelsMessagesToolsRulesAndGroups) {
  // The id must begin with claude in lower case: clau is too short, and anthropic/claude-3.5 holds
  // the word in the wrong place.
  EXPECT_EQ(filter_claude_model_ids({"claude", "claude-3-5-haiku-latest", "Claude-x", "clau", "anthropic/claude-3.5"}),
            (std::vector<std::string>{"claude", "claude-3-5-haiku-latest"}));

  const std::vector<AiMessage> history = {{"a", "user", "q", false, 1}, {"b", "plan", "p", false, 2},
                                          {"c", "assistant", "r", false, 3}, {"d", "Assistant", "s", false, 4}};
  // The role must equal assistant exactly, so d with its capital is dropped here, while the
  // conversion below keeps four messages, the plan one included.
  const auto only = assistant_messages_only(history);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].id, "c");
  const auto messages = chat_messages_from_history(history);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1].role, "plan");
  EXPECT_TRUE(chat_messages_from_history({}).empty());

  std::vector<McpToolInfo> tools(3);
  tools[1].allowed = true;
  tools[1].name = "kept";
  const auto allowed = keep_allowed_mcp_tools(tools);
  ASSERT_EQ(allowed.size(), 1u);
  EXPECT_EQ(allowed[0].name, "kept");

  std::vector<PortForwardRule> rules(2);
  rules[0].id = "on";
  rules[0].enabled = true;
  EXPECT_EQ(enabled_port_forward_rules(rules).size(), 1u);
  EXPECT_TRUE(enabled_port_forward_rules({rules[1]}).empty());

  // The two ids differ only in case, so getting second back proves an exact comparison.
  std::vector<Group> groups(2);
  groups[0].id = "group_A";
  groups[1].id = "group_a";
  groups[1].name = "second";
  EXPECT_EQ(find_group_by_id(groups, "group_a")->name, "second");
  EXPECT_FALSE(find_group_by_id(groups, "GROUP_A").has_value());
}

}  // namespace
}  // namespace korvelt
