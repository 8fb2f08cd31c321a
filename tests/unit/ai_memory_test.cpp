// Memory notes: the input checks, what create and update store, the not-found rules, the
// list forms, and how the context picks, ranks and stamps notes for one message.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "services/ai/context.h"
#include "services/ai/memory/context_memory.h"
#include "services/ai/memory/memory_notes.h"
#include "services/ai/store/memory_store.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::ai {
namespace {

constexpr const char* kAwsKey = "AKIAABCDEFGHIJKLMNOP";

MemoryInput input_of(std::string scope, std::string body) {
  MemoryInput input;
  input.scope = std::move(scope);
  input.body = std::move(body);
  return input;
}

// The failure of an operation, or none.
template <typename T>
Result<void> outcome_of(const Result<T>& result) {
  if (!result) return fail(result.error());
  return {};
}

Result<std::int64_t> before_1970() { return unix_seconds_at(WallTime{} - std::chrono::seconds(1)); }

class MemoryTest : public testing_support::StoreTest {
 protected:
  MemoryNote create(const MemoryInput& input, Result<std::int64_t> now = 1000) {
    auto note = create_memory_note(pool(), input, now);
    EXPECT_TRUE(note) << note.error().message;
    return note ? *note : MemoryNote{};
  }

  void insert_note(const std::string& id, const std::string& scope, const std::string& scope_id,
                   const std::string& title, const std::string& body, std::int64_t updated_at,
                   const std::string& tags = "[]") {
    exec("INSERT INTO ai_memory (id, scope, scope_id, title, body, tags, created_at, updated_at) VALUES ('" + id +
         "', '" + scope + "', " + (scope_id.empty() ? std::string("NULL") : "'" + scope_id + "'") + ", '" + title +
         "', '" + body + "', '" + tags + "', 1, " + std::to_string(updated_at) + ")");
  }

  std::vector<std::string> listed(const std::optional<std::string>& scope, const std::optional<std::string>& scope_id) {
    auto notes = query_memory_notes(pool(), scope, scope_id);
    EXPECT_TRUE(notes);
    std::vector<std::string> ids;
    for (const auto& note : notes ? *notes : std::vector<MemoryNote>{}) ids.push_back(note.id);
    return ids;
  }
};

TEST(MemoryInputTest, ChecksRunInOrderAndTheFirstFailureIsTheMessage) {
  const std::string four_thousand(4000, 'b');
  std::string three_byte_chars;
  for (int i = 0; i < 1500; ++i) three_byte_chars += "\u20ac";
  const struct {
    const char* reason;
    std::string scope;
    std::string body;
    std::string message;  // empty: accepted
  } cases[] = {
      {"blank body", "host", " \t\u3000 ", "Memory body is required."},
      {"blank body comes before a bad scope", "nowhere", "", "Memory body is required."},
      {"exactly 4000 bytes passes", "global", four_thousand, ""},
      {"white space around does not count", "global", "  " + four_thousand + "\n", ""},
      {"4001 bytes is refused", "global", four_thousand + "b", "Memory body must be under 4,000 characters."},
      {"1500 three-byte characters are 4500 bytes", "global", three_byte_chars,
       "Memory body must be under 4,000 characters."},
      {"a secret shape in the body", "global", std::string("key ") + kAwsKey,
       "Memory appears to contain secret material. Remove keys, tokens, or passwords before saving."},
      {"a secret comes before a bad scope", "Host", std::string("password=hunter22"),
       "Memory appears to contain secret material. Remove keys, tokens, or passwords before saving."},
      {"the scope is trimmed", " host ", "b", ""},
      {"the scope keeps its case", "Host", "b", "Memory scope must be host, group, or global."},
      {"group and global", "group", "b", ""},
      {"an unknown scope", "team", "b", "Memory scope must be host, group, or global."},
  };
  for (const auto& c : cases) {
    const auto checked = validate_memory_input(input_of(c.scope, c.body));
    EXPECT_EQ(checked.has_value(), c.message.empty()) << c.reason;
    if (!checked) {
      EXPECT_EQ(checked.error().code, "VALIDATION") << c.reason;
      EXPECT_EQ(checked.error().message, c.message) << c.reason;
    }
  }
}

TEST_F(MemoryTest, CreateStoresTrimmedTextDefaultsAndRedactedTitleAndTags) {
  auto input = input_of(" host ", "  nginx reloads with sudo  ");
  input.scope_id = " h1 ";
  input.title = std::string(" deploy ") + kAwsKey;
  input.tags = std::vector<std::string>{" web ", kAwsKey, ""};
  const auto note = create(input, 1000);
  EXPECT_EQ(note.id.size(), 36u);
  EXPECT_EQ(note.scope, "host");
  EXPECT_EQ(note.scope_id, "h1");
  EXPECT_EQ(note.title, "deploy [redacted:aws_access_key]");
  EXPECT_EQ(note.body, "nginx reloads with sudo");
  EXPECT_EQ(note.tags, (std::vector<std::string>{" web ", "[redacted:aws_access_key]", ""}));
  EXPECT_EQ(note.source, "user");
  EXPECT_EQ(note.created_at, 1000);
  EXPECT_EQ(note.updated_at, 1000);
  EXPECT_FALSE(note.last_used_at);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_memory WHERE title LIKE '%AKIA%' OR tags LIKE '%AKIA%'"), 0);
}

TEST_F(MemoryTest, CreateDefaultsBlanksAndSources) {
  const struct {
    const char* reason;
    std::optional<std::string> title;
    std::optional<std::string> scope_id;
    std::optional<std::string> source;
    std::optional<std::string> stored_title;
    std::optional<std::string> stored_scope_id;
    std::string stored_tags;
    std::string stored_source;
    std::string message;  // empty: stored
  } cases[] = {
      {"nothing optional", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "[]", "user", ""},
      {"blank title and scope id stay empty text", "  ", "", std::nullopt, "", "", "[]", "user", ""},
      {"imported, trimmed", std::nullopt, std::nullopt, " imported ", std::nullopt, std::nullopt, "[]", "imported", ""},
      {"a saved proposal", std::nullopt, std::nullopt, "ai_proposed", std::nullopt, std::nullopt, "[]", "ai_proposed",
       ""},
      {"an unknown source", std::nullopt, std::nullopt, "robot", std::nullopt, std::nullopt, "", "",
       "Memory source must be user, ai_proposed, or imported."},
      {"a blank source", std::nullopt, std::nullopt, " ", std::nullopt, std::nullopt, "", "",
       "Memory source must be user, ai_proposed, or imported."},
  };
  for (const auto& c : cases) {
    auto input = input_of("global", "body");
    input.title = c.title;
    input.scope_id = c.scope_id;
    input.source = c.source;
    auto note = create_memory_note(pool(), input, 5);
    ASSERT_EQ(note.has_value(), c.message.empty()) << c.reason;
    if (!note) {
      EXPECT_EQ(note.error().code, "VALIDATION") << c.reason;
      EXPECT_EQ(note.error().message, c.message) << c.reason;
      continue;
    }
    EXPECT_EQ(note->title, c.stored_title) << c.reason;
    EXPECT_EQ(note->scope_id, c.stored_scope_id) << c.reason;
    EXPECT_EQ(text("SELECT tags AS v FROM ai_memory WHERE id = '" + note->id + "'"), c.stored_tags) << c.reason;
    EXPECT_EQ(note->source, c.stored_source) << c.reason;
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_memory"), 4);
}

TEST_F(MemoryTest, AnUnreadableClockStampsZero) {
  const auto note = create(input_of("global", "b"), before_1970());
  EXPECT_EQ(note.created_at, 0);
  auto updated = update_memory_note(pool(), note.id, input_of("global", "c"), before_1970());
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->updated_at, 0);
  mark_memory_used(pool(), {note.id}, before_1970());
  EXPECT_EQ(find_memory_note(pool(), note.id)->last_used_at, 0);
}

TEST_F(MemoryTest, UpdateRewritesTheTextAndKeepsOriginUseAndCreation) {
  auto input = input_of("global", "old");
  input.source = "imported";
  const auto note = create(input, 100);
  mark_memory_used(pool(), {note.id}, 150);
  auto change = input_of(" host ", " new body ");
  change.scope_id = "h2";
  change.title = "t";
  change.tags = std::vector<std::string>{"x"};
  change.source = "user";
  auto updated = update_memory_note(pool(), note.id, change, 200);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->scope, "host");
  EXPECT_EQ(updated->scope_id, "h2");
  EXPECT_EQ(updated->title, "t");
  EXPECT_EQ(updated->body, "new body");
  EXPECT_EQ(updated->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(updated->source, "imported");
  EXPECT_EQ(updated->created_at, 100);
  EXPECT_EQ(updated->updated_at, 200);
  EXPECT_EQ(updated->last_used_at, 150);
}

TEST_F(MemoryTest, MissingNotesAreNotFoundAndInputIsCheckedFirst) {
  const auto note = create(input_of("global", "b"));
  const struct {
    const char* reason;
    Result<void> outcome;
    std::string code;
    std::string message;
  } cases[] = {
      {"get", outcome_of(find_memory_note(pool(), "nope")), "NOT_FOUND", "Memory entry was not found."},
      {"update", outcome_of(update_memory_note(pool(), "nope", input_of("global", "b"))), "NOT_FOUND",
       "Memory entry was not found."},
      {"a blank body beats the missing row",
       outcome_of(update_memory_note(pool(), "nope", input_of("global", " "))), "VALIDATION",
       "Memory body is required."},
      {"the update id is not trimmed",
       outcome_of(update_memory_note(pool(), " " + note.id, input_of("global", "b"))), "NOT_FOUND",
       "Memory entry was not found."},
      {"first delete", delete_memory_note(pool(), note.id), "", ""},
      {"second delete", delete_memory_note(pool(), note.id), "NOT_FOUND", "Memory entry was not found."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome.has_value(), c.code.empty()) << c.reason;
    if (!c.outcome) {
      EXPECT_EQ(c.outcome.error().code, c.code) << c.reason;
      EXPECT_EQ(c.outcome.error().message, c.message) << c.reason;
    }
  }
}

TEST_F(MemoryTest, ListFormsAndUnreadableTags) {
  insert_note("g", "global", "", "t", "b", 10, R"({"not":"a list"})");
  insert_note("h1", "host", "h1", "t", "b", 20, R"(["a", 1])");
  insert_note("h-any", "host", "", "t", "b", 30);
  insert_note("h2", "host", "h2", "t", "b", 40);
  const struct {
    const char* reason;
    std::optional<std::string> scope;
    std::optional<std::string> scope_id;
    std::vector<std::string> ids;
  } cases[] = {
      {"everything, newest first", std::nullopt, std::nullopt, {"h2", "h-any", "h1", "g"}},
      {"a scope id without a scope is ignored", std::nullopt, "h1", {"h2", "h-any", "h1", "g"}},
      {"a scope alone", "host", std::nullopt, {"h2", "h-any", "h1"}},
      {"a host's notes and the host notes without an id", "host", "h1", {"h-any", "h1"}},
      {"arguments are not trimmed", " host", std::nullopt, {}},
      {"an unknown scope finds nothing", "team", std::nullopt, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.scope, c.scope_id), c.ids) << c.reason;
  EXPECT_TRUE(find_memory_note(pool(), "g")->tags.empty());
  EXPECT_TRUE(find_memory_note(pool(), "h1")->tags.empty());
}

TEST(MemoryRelevanceTest, TitleWordsAndTagsScore) {
  const auto note = [](std::optional<std::string> title, std::string body, std::vector<std::string> tags = {}) {
    return ContextMemoryNote{"id", "global", std::nullopt, std::move(title), std::move(body), std::move(tags)};
  };
  const struct {
    const char* reason;
    ContextMemoryNote note;
    std::string message;
    std::uint32_t score;
  } cases[] = {
      {"nothing matches", note(std::nullopt, "body"), "hello there", 1},
      {"the message holds the title", note("Nginx", "x"), "restart NGINX now", 5},
      {"the title holds the message", note("nginx restart steps", "x"), "Restart", 5},
      {"an empty title matches every message", note("", "x"), "anything", 5},
      {"a word of 3 bytes never scores", note(std::nullopt, "cpu load"), "cpu", 1},
      {"a word of 4 bytes scores 2 per occurrence", note(std::nullopt, "the DISK is full"), "disk disk", 5},
      {"only A-Z are lowered", note(std::nullopt, "\u00e4rger here"), "\u00c4RGER", 1},
      {"words split at Unicode white space", note(std::nullopt, "disk full"), "disk\u00a0full", 5},
      {"a tag in the message adds 3", note(std::nullopt, "x", {"Prod", "db"}), "prod db down", 7},
      {"an empty tag matches every message", note(std::nullopt, "x", {""}), "hi", 4},
      {"title, words and tag add up", note("disk", "disk full", {"ops"}), "ops disk", 10},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_relevance_score(c.note, c.message), c.score) << c.reason;
}

TEST(MemoryCollectionTest, EveryCandidateIsRankedBeforeTheBestAreTaken) {
  std::vector<ContextMemoryNote> candidates;
  std::set<std::string> offered;
  const auto offer = [&](std::string id, std::string body) {
    MemoryNote note;
    note.id = std::move(id);
    note.body = std::move(body);
    collect_relevant_memory(candidates, offered, note);
  };
  for (const char* id : {"a", "b", "c", "d"}) offer(id, "unrelated");
  offer("m1", "disk check");
  offer("m1", "a second offer is not taken");
  offer("m2", "disk check");
  offer("m3", "disk check");
  ASSERT_EQ(candidates.size(), 7u);
  EXPECT_EQ(candidates[4].body, "disk check");
  const auto ids_taken = [&](std::size_t limit) {
    std::vector<std::string> ids;
    for (const auto& note : take_relevant_memory(candidates, "disk full", limit)) ids.push_back(note.id);
    return ids;
  };
  EXPECT_EQ(ids_taken(5), (std::vector<std::string>{"m1", "m2", "m3", "a", "b"}));
  EXPECT_EQ(ids_taken(7), (std::vector<std::string>{"m1", "m2", "m3", "a", "b", "c"}))
      << "notes that match nothing take at most three places";
  EXPECT_EQ(ids_taken(2), (std::vector<std::string>{"m1", "m2"}));
}

class ContextMemoryTest : public MemoryTest {
 protected:
  std::vector<std::string> picked_ids(const std::string& message, const std::optional<std::string>& group,
                                      const std::optional<std::string>& host) {
    auto picked = pick_context_memory(pool(), message, group, host);
    EXPECT_TRUE(picked);
    std::vector<std::string> ids;
    for (const auto& note : picked ? *picked : std::vector<ContextMemoryNote>{}) ids.push_back(note.id);
    return ids;
  }
};

TEST_F(ContextMemoryTest, GlobalNotesComeFirstThenGroupThenHostAndTheKeptAreRanked) {
  for (int i = 0; i < 7; ++i) insert_note("g" + std::to_string(i), "global", "", "misc", "unrelated", 100 + i);
  insert_note("grp", "group", "web", "web group", "nginx config lives in etc", 1);
  insert_note("host", "host", "h1", "nginx", "nginx reload needs sudo", 2);
  insert_note("other-host", "host", "h2", "nginx", "reload", 3);
  const struct {
    const char* reason;
    std::optional<std::string> group;
    std::optional<std::string> host;
    std::vector<std::string> ids;
  } cases[] = {
      {"three newest globals only", std::nullopt, std::nullopt, {"g6", "g5", "g4"}},
      {"empty ids query nothing more", "", "", {"g6", "g5", "g4"}},
      {"matching group and host notes are ranked first", "web", "h1", {"host", "grp", "g6", "g5", "g4"}},
      {"a host note alone", std::nullopt, "h1", {"host", "g6", "g5", "g4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(picked_ids("nginx config broken", c.group, c.host), c.ids) << c.reason;
}

TEST_F(ContextMemoryTest, AStrongHostNoteOutranksFiveWeakerGlobalOnes) {
  for (int i = 0; i < 6; ++i) insert_note("g" + std::to_string(i), "global", "", "misc", "disk usage notes", 100 + i);
  insert_note("host", "host", "h1", "disk full", "disk full on var: rotate logs", 1);
  EXPECT_EQ(picked_ids("disk full", std::nullopt, "h1"), (std::vector<std::string>{"host", "g5", "g4", "g3", "g2"}));
}

TEST_F(ContextMemoryTest, TheContextRedactsAndRendersTheKeptNotes) {
  // A title stored before titles were redacted is still redacted on its way to a model.
  insert_note("g", "global", "", std::string("nginx ") + kAwsKey, "nginx reload needs sudo", 1);
  insert_note("g2", "global", "", "ops", "  keep backups  ", 2);
  ChatRequest request;
  request.mode = "ask";
  request.user_message = "nginx reload fails";
  auto context = build_ai_context(pool(), request, AiSettings{});
  ASSERT_TRUE(context) << context.error().message;
  ASSERT_EQ(context->memory.size(), 2u);
  EXPECT_EQ(context->memory.front().title, "nginx [redacted:aws_access_key]");
  EXPECT_EQ(context->redaction_count, 1u);
  EXPECT_NE(context->text.find("[MEMORY]\n[nginx [redacted:aws_access_key]] nginx reload needs sudo\n[ops] keep backups"),
            std::string::npos)
      << context->text;
}

TEST_F(ContextMemoryTest, MarkingStopsSilentlyAndSkipsGoneIds) {
  insert_note("a", "global", "", "t", "b", 1);
  insert_note("b", "global", "", "t", "b", 1);
  mark_memory_used(pool(), {"gone", "a", "b"}, 77);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_memory WHERE last_used_at = 77"), 2);
}

}  // namespace
}  // namespace korvelt::ai
