// Runbooks: the create checks and what is stored, the list order, delete and the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/clock.h"
#include "services/ai/store/runbook_store.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::ai {
namespace {

// The tags default to none, so tests that are not about tags can leave them out.
RunbookInput runbook_of(std::string title, std::string body, std::vector<std::string> tags = {}) {
  return RunbookInput{std::move(title), std::move(body), std::move(tags)};
}

class RunbookTest : public testing_support::StoreTest {};

// Blankness is judged after trimming, which covers Unicode spaces too: the body holding just
// U+3000 is rejected.
TEST_F(RunbookTest, CreateChecksTitleAndBodyAndStoresThemTrimmed) {
  const struct {
    const char* reason;
    RunbookInput input;
    std::string message;  // empty: stored
  } cases[] = {
      {"blank title", runbook_of(" \n", "body"), "Runbook title and body are required."},
      {"blank body", runbook_of("title", "\u3000"), "Runbook title and body are required."},
      {"both given", runbook_of("  Restart nginx ", "\n1. reload\n", {" ops", ""}), ""},
  };
  for (const auto& c : cases) {
    auto runbook = create_runbook(pool(), c.input, 42);
    // This must be an ASSERT: an unexpected result would otherwise lead to reading a value or an
    // error that is not there.
    ASSERT_EQ(runbook.has_value(), c.message.empty()) << c.reason;
    if (!runbook) {
      EXPECT_EQ(runbook.error().code, "VALIDATION") << c.reason;
      EXPECT_EQ(runbook.error().message, c.message) << c.reason;
      continue;
    }
    // 36 is the length of a UUID in its hyphenated text form.
    EXPECT_EQ(runbook->id.size(), 36u);
    EXPECT_EQ(runbook->title, "Restart nginx");
    EXPECT_EQ(runbook->body, "1. reload");
    EXPECT_EQ(runbook->tags, (std::vector<std::string>{" ops", ""})) << "tags are kept as sent";
    EXPECT_EQ(runbook->created_at, 42);
    EXPECT_EQ(runbook->updated_at, 42);
  }
  // Of the three inputs one is valid, so a count of 1 shows that rejected input leaves no row
  // behind.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_runbooks"), 1);
}

TEST_F(RunbookTest, NoTagsAreStoredAsAnEmptyArray) {
  auto runbook = create_runbook(pool(), runbook_of("t", "b"), 1);
  ASSERT_TRUE(runbook);
  EXPECT_TRUE(runbook->tags.empty());
  // Reads the column directly, since an empty list in the returned struct would not tell "[]" from
  // NULL.
  EXPECT_EQ(text("SELECT tags AS v FROM ai_runbooks"), "[]");
}

TEST_F(RunbookTest, AClockBefore1970FailsTheCreateAndWritesNothing) {
  // One second before the epoch makes the conversion fail, and create_runbook passes that error on
  // instead of storing a negative time.
  auto runbook = create_runbook(pool(), runbook_of("t", "b"), unix_seconds_at(WallTime{} - std::chrono::seconds(1)));
  ASSERT_FALSE(runbook);
  EXPECT_EQ(runbook.error().code, "SETUP");
  EXPECT_EQ(runbook.error().message, "The system clock is set before the Unix epoch.");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_runbooks"), 0);
}

TEST_F(RunbookTest, ListIsNewestFirstAndUnreadableTagsReadAsNone) {
  auto empty = list_runbooks(pool());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The rows go in as old, new, mid, so insertion order cannot pass for newest first. Tags holding
  // an object or a number array read as none, and the row is still listed.
  exec(R"(INSERT INTO ai_runbooks (id, title, body, tags, created_at, updated_at) VALUES
          ('old', 't', 'b', '{"a": 1}', 1, 1), ('new', 't', 'b', '["x"]', 9, 9), ('mid', 't', 'b', '[1]', 5, 5))");
  auto runbooks = list_runbooks(pool());
  ASSERT_TRUE(runbooks);
  ASSERT_EQ(runbooks->size(), 3u);
  EXPECT_EQ((*runbooks)[0].id, "new");
  EXPECT_EQ((*runbooks)[0].tags, std::vector<std::string>{"x"});
  EXPECT_EQ((*runbooks)[1].id, "mid");
  EXPECT_TRUE((*runbooks)[1].tags.empty());
  EXPECT_TRUE((*runbooks)[2].tags.empty());
}

TEST_F(RunbookTest, DeletingTwiceIsNotFoundTheSecondTime) {
  auto runbook = create_runbook(pool(), runbook_of("t", "b"), 1);
  ASSERT_TRUE(runbook);
  // A leading space makes it a different id, so this attempt must leave the runbook in place for
  // the next line to delete.
  EXPECT_FALSE(delete_runbook(pool(), " " + runbook->id)) << "the id is not trimmed";
  EXPECT_TRUE(delete_runbook(pool(), runbook->id));
  // Deleting a row that is already gone is an error, not a silent success.
  auto again = delete_runbook(pool(), runbook->id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "NOT_FOUND");
  EXPECT_EQ(again.error().message, "Runbook was not found.");
}

}  // namespace
}  // namespace korvelt::ai
