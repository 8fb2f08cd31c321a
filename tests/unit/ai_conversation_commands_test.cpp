#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

class AiConversationTest : public testing_support::InventoryTest {
 protected:
  void switch_assistant(bool on) {
    sql("INSERT OR IGNORE INTO ai_settings (id, updated_at) VALUES ('default', 0)");
    sql(std::string("UPDATE ai_settings SET enabled = ") + (on ? "1" : "0"));
  }

  void add_conversation(const std::string& id, std::int64_t updated_at) {
    sql("INSERT INTO ai_conversations (id, title, mode, created_at, updated_at) VALUES ('" + id + "', 'T " + id +
        "', 'ask', 1, " + std::to_string(updated_at) + ")");
  }

  std::string send(const std::string& message, const std::string& conversation_id = "") {
    json request = {{"mode", "ask"}, {"stream", false}, {"userMessage", message}};
    if (!conversation_id.empty()) request["conversationId"] = conversation_id;
    return ok("ai_chat_send", {{"request", request}})["conversationId"];
  }
};

TEST_F(AiConversationTest, TheListHoldsThe200LatestThreadsNewestFirst) {
  EXPECT_EQ(core.call("ai_chat_list").body, "[]");
  for (int i = 1; i <= 250; ++i) add_conversation("c" + std::to_string(i), i);
  const auto list = ok("ai_chat_list");
  ASSERT_EQ(list.size(), 200u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(list[i]["updatedAt"], 250 - static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(list[0].dump(), R"({"createdAt":1,"hostId":null,"id":"c250","mode":"ask","pinned":false,)"
                            R"("sessionId":null,"title":"T c250","updatedAt":250})");
  EXPECT_TRUE(core.call("ai_chat_list").body.starts_with(
      R"([{"id":"c250","title":"T c250","mode":"ask","hostId":null,"sessionId":null,"createdAt":1,)"
      R"("updatedAt":250,"pinned":false},{"id":"c249")"));
}

TEST_F(AiConversationTest, OneThreadOpensWithItsMessagesAsStored) {
  add_conversation("empty", 5);
  add_conversation("full", 6);
  sql("INSERT INTO ai_messages (id, conversation_id, role, content, redacted, created_at) VALUES "
      "('m2', 'full', 'assistant', 'the answer [redacted:aws_access_key]', 1, 20), "
      "('m1', 'full', 'user', 'the question', 0, 10)");
  const struct {
    const char* reason;
    std::string id;
    std::string body;
  } cases[] = {
      {"a thread without messages", "empty",
       R"({"conversation":{"id":"empty","title":"T empty","mode":"ask","hostId":null,"sessionId":null,)"
       R"("createdAt":1,"updatedAt":5,"pinned":false},"messages":[]})"},
      {"messages oldest first, redaction flag and content as stored", "full",
       R"({"conversation":{"id":"full","title":"T full","mode":"ask","hostId":null,"sessionId":null,)"
       R"("createdAt":1,"updatedAt":6,"pinned":false},"messages":[)"
       R"({"id":"m1","role":"user","content":"the question","redacted":false,"createdAt":10},)"
       R"({"id":"m2","role":"assistant","content":"the answer [redacted:aws_access_key]","redacted":true,)"
       R"("createdAt":20}]})"},
      {"an unknown id", "nope", R"({"code":"NOT_FOUND","message":"Conversation was not found."})"},
      {"the id is not trimmed", " full", R"({"code":"NOT_FOUND","message":"Conversation was not found."})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core.call("ai_chat_get", json{{"conversationId", c.id}}.dump()).body, c.body) << c.reason;
  }
}

TEST_F(AiConversationTest, ASendMovesItsThreadToTheTopAndAnUnknownThreadIsRefused) {
  switch_assistant(true);
  const std::string older = send("first thread");
  const std::string newer = send("second thread");
  sql("UPDATE ai_conversations SET updated_at = 1 WHERE id = '" + older + "'");
  EXPECT_EQ(ok("ai_chat_list")[0]["id"], newer);
  send("again", older);
  EXPECT_EQ(ok("ai_chat_list")[0]["id"], older);
  EXPECT_EQ(ok("ai_chat_get", {{"conversationId", older}})["messages"].size(), 4u);
  const auto refused = rejected(
      "ai_chat_send", {{"request", {{"mode", "ask"}, {"stream", false}, {"userMessage", "hi"}, {"conversationId", "missing"}}}});
  EXPECT_EQ(refused, error("VALIDATION", "Conversation not found \u2014 start a new thread."));
}

TEST_F(AiConversationTest, ThePreviewShowsTheContextAndCountsReplacedSecrets) {
  switch_assistant(false);  // the preview works while the assistant is off
  const std::string note = " secret-like pattern(s) replaced with placeholders.";
  const auto with_secret = ok("ai_context_preview",
                              {{"request", {{"mode", "ask"}, {"stream", false}, {"userMessage", "my key is AKIAABCDEFGHIJKLMNOP"}}}});
  ASSERT_TRUE(with_secret.is_string());
  const std::string text = with_secret;
  EXPECT_NE(text.find("[redacted:aws_access_key]"), std::string::npos);
  EXPECT_EQ(text.find("AKIAABCDEFGHIJKLMNOP"), std::string::npos);
  const std::size_t last_line = text.rfind('\n');
  ASSERT_NE(last_line, std::string::npos);
  EXPECT_EQ(text.substr(last_line - 1, 2), "\n\n");
  EXPECT_TRUE(text.substr(last_line + 1).starts_with("\U0001F512 ")) << text;
  EXPECT_TRUE(text.ends_with(note)) << text;
  EXPECT_NE(text.substr(last_line + 1), "\U0001F512 0" + note);

  const std::string plain = ok("ai_context_preview", {{"request", {{"mode", "ask"}, {"stream", false}, {"userMessage", "uptime?"}}}});
  EXPECT_EQ(plain.find("\U0001F512"), std::string::npos);
  EXPECT_FALSE(plain.ends_with("\n\n")) << plain;
  EXPECT_NE(plain.find("uptime?"), std::string::npos);
  EXPECT_EQ(count("ai_conversations"), 0);
}

TEST_F(AiConversationTest, TheToolListFollowsTheMode) {
  const struct {
    const char* mode;
    std::vector<std::string> tools;
  } cases[] = {
      {"fix", {"terminal_read_scrollback", "terminal_read_selection", "host_read_metadata", "memory_search",
               "log_read_tail", "terminal_execute_command"}},
      {"ask", {"terminal_read_scrollback", "terminal_read_selection", "host_read_metadata", "memory_search"}},
      {"plan",
       {"terminal_read_scrollback", "terminal_read_selection", "host_read_metadata", "memory_search", "log_read_tail"}},
      {"explain", {"terminal_read_scrollback", "terminal_read_selection", "host_read_metadata"}},
      {"memory", {"host_read_metadata", "memory_search"}},
      {"generate", {"host_read_metadata"}},
      {"Fix", {"terminal_read_scrollback", "host_read_metadata"}},
      {" ask", {"terminal_read_scrollback", "host_read_metadata"}},
      {"search_docs", {"terminal_read_scrollback", "host_read_metadata"}},
      {"", {"terminal_read_scrollback", "host_read_metadata"}},
  };
  for (const auto& c : cases) {
    const auto tools = ok("ai_tools_list", {{"mode", c.mode}});
    std::vector<std::string> names;
    for (const auto& tool : tools) {
      EXPECT_EQ(tool["id"], tool["name"]) << c.mode;
      names.push_back(tool["name"]);
    }
    EXPECT_EQ(names, c.tools) << c.mode;
  }
  const auto fix = core.call("ai_tools_list", R"({"mode":"fix"})").body;
  EXPECT_NE(fix.find(R"({"id":"terminal_execute_command","name":"terminal_execute_command",)"
                     R"("description":"Run an approved shell command on the focused SSH/local session.",)"
                     R"("riskClass":"execute","requiresApproval":true}])"),
            std::string::npos)
      << fix;
  EXPECT_NE(fix.find(R"("riskClass":"read","requiresApproval":false)"), std::string::npos);
}

}  // namespace
}  // namespace korvelt
