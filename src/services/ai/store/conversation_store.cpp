#include "services/ai/store/conversation_store.h"

#include <algorithm>

#include "app/clock.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kConversationColumns =
    "SELECT id, title, mode, host_id, session_id, created_at, updated_at, pinned\nFROM ai_conversations";

db::DbResult<AiConversation> decode_conversation(db::RowReader& row) {
  AiConversation conversation;
  conversation.id = row.text("id");
  conversation.title = row.text("title");
  conversation.mode = row.text("mode");
  conversation.host_id = row.optional_text("host_id");
  conversation.session_id = row.optional_text("session_id");
  conversation.created_at = row.integer("created_at");
  conversation.updated_at = row.integer("updated_at");
  conversation.pinned = row.integer("pinned") != 0;
  return row.finish(std::move(conversation));
}

db::DbResult<AiMessage> decode_message(db::RowReader& row) {
  AiMessage message;
  message.id = row.text("id");
  message.role = row.text("role");
  message.content = row.text("content");
  message.redacted = row.integer("redacted") != 0;
  message.created_at = row.integer("created_at");
  return row.finish(std::move(message));
}

}  // namespace

Result<std::vector<AiConversation>> list_conversations(const db::DbPool& pool) {
  const std::string sql = std::string(kConversationColumns) + " ORDER BY updated_at DESC LIMIT 200";
  return from_db(pool.fetch_all(sql, decode_conversation));
}

Result<std::optional<AiConversation>> find_conversation(const db::DbPool& pool, std::string_view id) {
  const std::string sql = std::string(kConversationColumns) + " WHERE id = ?";
  return from_db(pool.fetch_optional(sql, decode_conversation, id));
}

Result<bool> conversation_exists(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional("SELECT 1 AS n FROM ai_conversations WHERE id = ? LIMIT 1",
                                         [](db::RowReader& r) { return r.finish(r.integer("n")); }, id));
  if (!row) return fail(std::move(row.error()));
  return row->has_value();
}

Result<void> insert_conversation(const db::DbPool& pool, const NewConversation& c) {
  auto done = from_db(pool.execute(
                     "INSERT INTO ai_conversations (id, title, mode, host_id, session_id, created_at, updated_at)\n"
                     "         VALUES (?, ?, ?, ?, ?, ?, ?)",
                     c.id, c.title, c.mode, c.host_id, c.session_id, c.created_at, c.created_at));
  if (!done) return fail(std::move(done.error()));
  return {};
}

Result<std::vector<AiMessage>> list_conversation_messages(const db::DbPool& pool, std::string_view conversation_id) {
  return from_db(pool.fetch_all(
      "SELECT id, role, content, redacted, created_at FROM ai_messages WHERE conversation_id = ? ORDER BY created_at "
      "ASC",
      decode_message, conversation_id));
}

Result<std::string> append_conversation_message(const db::DbPool& pool, std::string_view conversation_id,
                                                std::string_view role, std::string_view content, bool redacted) {
  std::string id = new_uuid();
  auto inserted = from_db(pool.execute(
      "INSERT INTO ai_messages (id, conversation_id, role, content, redacted, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      id, conversation_id, role, content, redacted, now_unix_seconds().value_or(0)));
  if (!inserted) return fail(std::move(inserted.error()));
  auto touched = from_db(pool.execute("UPDATE ai_conversations SET updated_at = ? WHERE id = ?",
                                      now_unix_seconds().value_or(0), conversation_id));
  if (!touched) return fail(std::move(touched.error()));
  return id;
}

}  // namespace korvelt::ai
