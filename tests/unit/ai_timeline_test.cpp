// The session timeline and the audit trail: what an insert checks, redacts and stores, and
// how the lists order and clamp.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/clock.h"
#include "services/ai/store/timeline_store.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::ai {
namespace {

constexpr const char* kAwsKey = "AKIAABCDEFGHIJKLMNOP";

TimelineRecordInput event_of(std::string session_id, std::string title, std::string event_type = "note") {
  TimelineRecordInput input;
  input.session_id = std::move(session_id);
  input.title = std::move(title);
  input.event_type = std::move(event_type);
  return input;
}

class TimelineTest : public testing_support::StoreTest {
 protected:
  TimelineEvent insert(const TimelineRecordInput& input, Result<std::int64_t> now = 500) {
    auto event = insert_timeline_event(pool(), input, now);
    EXPECT_TRUE(event) << event.error().message;
    return event ? *event : TimelineEvent{};
  }

  // `n` rows of one session with created_at 1..n (ids "e1".."en").
  void insert_rows(const std::string& session, int n) {
    std::string sql;
    for (int i = 1; i <= n; ++i) {
      sql += "INSERT INTO ai_timeline_events (id, session_id, event_type, title, created_at) VALUES ('e" +
             std::to_string(i) + "', '" + session + "', 't', 't', " + std::to_string(i) + ");";
    }
    exec(sql);
  }
};

TEST_F(TimelineTest, BlankSessionIdOrTitleIsRefusedAndNothingIsWritten) {
  const struct {
    const char* reason;
    TimelineRecordInput input;
    std::string message;
  } cases[] = {
      {"the session id is checked first", event_of("  ", ""), "session_id is required."},
      {"a title of blanks", event_of("s1", " \t "), "title is required."},
  };
  for (const auto& c : cases) {
    auto event = insert_timeline_event(pool(), c.input);
    ASSERT_FALSE(event) << c.reason;
    EXPECT_EQ(event.error().code, "VALIDATION") << c.reason;
    EXPECT_EQ(event.error().message, c.message) << c.reason;
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_timeline_events"), 0);
}

TEST_F(TimelineTest, FreeTextIsTrimmedWhereSaidAndStoredRedacted) {
  const std::string key = kAwsKey;
  const std::string placeholder = "[redacted:aws_access_key]";
  const struct {
    const char* reason;
    std::string title;
    std::string event_type;
    std::optional<std::string> detail;
    std::optional<std::string> command;
    std::optional<std::string> host_label;
    std::string stored_title;
    std::string stored_type;
    std::optional<std::string> stored_detail;
    std::optional<std::string> stored_command;
    std::optional<std::string> stored_label;
    bool redacted;
  } cases[] = {
      {"plain text, blanks trimmed", " Deploy ", " note ", std::nullopt, std::nullopt, std::nullopt, "Deploy", "note",
       std::nullopt, std::nullopt, std::nullopt, false},
      {"empty detail stays empty text, label keeps its blanks", "t", "", "", "ls", " web-1 ", "t", "", "", "ls",
       " web-1 ", false},
      {"a secret in the detail", "t", "x", "key " + key, std::nullopt, std::nullopt, "t", "x", "key " + placeholder,
       std::nullopt, std::nullopt, true},
      {"a secret in the command", "t", "x", std::nullopt, "export K=" + key, std::nullopt, "t", "x", std::nullopt,
       "export K=" + placeholder, std::nullopt, true},
      {"a secret in the title", "got " + key, "x", std::nullopt, std::nullopt, std::nullopt, "got " + placeholder, "x",
       std::nullopt, std::nullopt, std::nullopt, true},
      {"a secret in the event type and the label", "t", key, std::nullopt, std::nullopt, key, "t", placeholder,
       std::nullopt, std::nullopt, placeholder, true},
  };
  for (const auto& c : cases) {
    auto input = event_of("  s1 ", c.title, c.event_type);
    input.detail = c.detail;
    input.command = c.command;
    input.host_label = c.host_label;
    input.conversation_id = " c1 ";
    const auto event = insert(input);
    EXPECT_EQ(event.session_id, "s1") << c.reason;
    EXPECT_EQ(event.conversation_id, " c1 ") << c.reason;
    EXPECT_EQ(event.title, c.stored_title) << c.reason;
    EXPECT_EQ(event.event_type, c.stored_type) << c.reason;
    EXPECT_EQ(event.detail, c.stored_detail) << c.reason;
    EXPECT_EQ(event.command, c.stored_command) << c.reason;
    EXPECT_EQ(event.host_label, c.stored_label) << c.reason;
    EXPECT_EQ(event.redacted, c.redacted) << c.reason;
    // What was answered is what was stored.
    auto listed = list_timeline_events(pool(), "s1", 500);
    ASSERT_TRUE(listed && !listed->empty());
    const auto& row = listed->back();
    EXPECT_EQ(row.id, event.id) << c.reason;
    EXPECT_EQ(row.title, event.title) << c.reason;
    EXPECT_EQ(row.event_type, event.event_type) << c.reason;
    EXPECT_EQ(row.detail, event.detail) << c.reason;
    EXPECT_EQ(row.host_label, event.host_label) << c.reason;
    EXPECT_EQ(row.redacted, event.redacted) << c.reason;
    exec("UPDATE ai_timeline_events SET created_at = 0");  // keeps the next row last
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_timeline_events WHERE title || event_type || "
                  "coalesce(detail, '') || coalesce(command, '') || coalesce(host_label, '') LIKE '%AKIA%'"),
            0);
}

TEST_F(TimelineTest, AnUnreadableClockStillRecordsTheEvent) {
  const auto event = insert(event_of("s1", "t"), unix_seconds_at(WallTime{} - std::chrono::seconds(1)));
  EXPECT_EQ(event.created_at, 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_timeline_events WHERE created_at = 0"), 1);
}

TEST_F(TimelineTest, TheTimelineListsOldestFirstWithinItsClamp) {
  insert_rows("s1", 700);
  exec("INSERT INTO ai_timeline_events (id, session_id, event_type, title, created_at) VALUES ('x', 's2', 't', 't', 0)");
  const struct {
    const char* reason;
    std::string session;
    std::uint32_t limit;
    std::size_t size;
    std::string first;
    std::string last;
  } cases[] = {
      {"0 reads as 1", "s1", 0, 1, "e1", "e1"},
      {"above 500 reads as 500, the oldest", "s1", 1000, 500, "e1", "e500"},
      {"the session id is trimmed", " s1 ", 3, 3, "e1", "e3"},
      {"other sessions stay out", "s2", 100, 1, "x", "x"},
      {"a blank session id lists nothing", "  ", 100, 0, "", ""},
  };
  for (const auto& c : cases) {
    auto events = list_timeline_events(pool(), c.session, c.limit);
    ASSERT_TRUE(events) << c.reason;
    ASSERT_EQ(events->size(), c.size) << c.reason;
    if (c.size == 0) continue;
    EXPECT_EQ(events->front().id, c.first) << c.reason;
    EXPECT_EQ(events->back().id, c.last) << c.reason;
  }
}

TEST_F(TimelineTest, TheAuditTrailListsNewestFirstWithinItsClamp) {
  std::string sql;
  for (int i = 1; i <= 250; ++i) {
    sql += "INSERT INTO ai_audit (id, conversation_id, action, result_status, created_at) VALUES ('a" +
           std::to_string(i) + "', 'c" + std::to_string(i % 3) + "', 'plan_approve', 'ok', " + std::to_string(i) + ");";
  }
  exec(sql + "INSERT INTO ai_audit (id, action, created_at) VALUES ('bare', 'plan_copy', 1000)");
  const struct {
    std::uint32_t limit;
    std::size_t size;
    std::string last;
  } cases[] = {{0, 1, "bare"}, {5000, 200, "a52"}, {3, 3, "a249"}};
  for (const auto& c : cases) {
    auto entries = list_audit_entries(pool(), c.limit);
    ASSERT_TRUE(entries) << c.limit;
    ASSERT_EQ(entries->size(), c.size) << c.limit;
    EXPECT_EQ(entries->back().id, c.last) << c.limit;
  }
  const auto newest = list_audit_entries(pool(), 1)->front();
  EXPECT_FALSE(newest.conversation_id);
  EXPECT_FALSE(newest.command);
  EXPECT_EQ(newest.result_status, "") << "a NULL status reads as empty text";
}

}  // namespace
}  // namespace korvelt::ai
