/*
 * Stores assistant threads and their messages in two tables. Each table has a column tuple that
 * supplies both the SELECT list and the decoder, so the two cannot drift apart. A thread is
 * inserted first and messages are then appended under its id; each append also moves the thread's
 * updated_at, the value by which the thread list is ordered. Database outcomes pass through
 * from_db and are returned as Result.
 */
#include "services/ai/store/conversation_store.h"

#include <tuple>

#include "base/clock.h"
#include "storage/stored_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

// Used for reading only. insert_conversation names its own columns and leaves out pinned, so a new
// row takes that value from the table definition.
constexpr std::tuple kConversationColumns{
    stored("id", &AiConversation::id),
    stored("title", &AiConversation::title),
    stored("mode", &AiConversation::mode),
    stored("host_id", &AiConversation::host_id),
    stored("session_id", &AiConversation::session_id),
    stored("created_at", &AiConversation::created_at),
    stored("updated_at", &AiConversation::updated_at),
    stored("pinned", &AiConversation::pinned),
};

// The thread id is not among the columns read, because messages are fetched for one thread that
// the caller has already named.
constexpr std::tuple kMessageColumns{
    stored("id", &AiMessage::id),
    stored("role", &AiMessage::role),
    stored("content", &AiMessage::content),
    stored("redacted", &AiMessage::redacted),
    stored("created_at", &AiMessage::created_at),
};

// `rest` goes into the statement as SQL text, so it must be a fixed clause; values belong in its
// placeholders, as find_conversation does with the id.
std::string select_conversations(std::string_view rest) {
  return "SELECT " + column_list(kConversationColumns) + " FROM ai_conversations " + std::string(rest);
}

}  // namespace

Result<std::vector<AiConversation>> list_conversations(const db::DbPool& pool) {
  return from_db(pool.fetch_all(select_conversations("ORDER BY updated_at DESC LIMIT 200"),
                                decode_with(kConversationColumns)));
}

Result<std::optional<AiConversation>> find_conversation(const db::DbPool& pool, std::string_view id) {
  return from_db(pool.fetch_optional(select_conversations("WHERE id = ?"), decode_with(kConversationColumns), id));
}

// Selects a constant instead of the columns, so no record has to be decoded for a yes or no
// answer.
Result<bool> conversation_exists(const db::DbPool& pool, std::string_view id) {
  return row_exists(pool, "SELECT 1 FROM ai_conversations WHERE id = ? LIMIT 1", id);
}

// created_at is bound twice, as the creation and the update time: a thread created at 1000 starts
// with updated_at 1000 and takes its place in the list before it has a message.
Result<void> insert_conversation(const db::DbPool& pool, const NewConversation& c) {
  auto done = from_db(pool.execute(
                     "INSERT INTO ai_conversations (id, title, mode, host_id, session_id, created_at, updated_at)\n"
                     "         VALUES (?, ?, ?, ?, ?, ?, ?)",
                     c.id, c.title, c.mode, c.host_id, c.session_id, c.created_at, c.created_at));
  if (!done) return fail(std::move(done.error()));
  return {};
}

Result<std::vector<AiMessage>> list_conversation_messages(const db::DbPool& pool, std::string_view conversation_id) {
  return from_db(pool.fetch_all("SELECT " + column_list(kMessageColumns) +
                                    " FROM ai_messages WHERE conversation_id = ? ORDER BY created_at ASC",
                                decode_with(kMessageColumns), conversation_id));
}

Result<std::string> append_conversation_message(const db::DbPool& pool, std::string_view conversation_id,
                                                std::string_view role, std::string_view content, bool redacted) {
  // The id is made here and not by the database, so it can be returned without reading the row
  // back.
  std::string id = new_uuid();
  auto inserted = from_db(pool.execute(
      "INSERT INTO ai_messages (id, conversation_id, role, content, redacted, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      id, conversation_id, role, content, redacted, now_unix_seconds().value_or(0)));
  if (!inserted) return fail(std::move(inserted.error()));
  // Moves the thread up in list_conversations. The clock is read again for this, so updated_at may
  // be a second later than the message's created_at.
  auto touched = from_db(pool.execute("UPDATE ai_conversations SET updated_at = ? WHERE id = ?",
                                      now_unix_seconds().value_or(0), conversation_id));
  if (!touched) return fail(std::move(touched.error()));
  return id;
}

}  // namespace korvelt::ai
