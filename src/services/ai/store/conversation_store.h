#pragma once
// Conversations and their messages: the thread list and one thread by id, the existence
// check and the insert of a new thread that the chat run makes, the oldest-first message
// list and the append that moves the thread's updated_at. The caller redacts what it stores. Safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// The 200 most recently updated threads, newest first.
Result<std::vector<AiConversation>> list_conversations(const db::DbPool& pool);
// The id is used exactly as given; none when no thread has it.
Result<std::optional<AiConversation>> find_conversation(const db::DbPool& pool, std::string_view id);

Result<bool> conversation_exists(const db::DbPool& pool, std::string_view id);

struct NewConversation {
  std::string id;
  std::string title;
  std::string mode;
  std::optional<std::string> host_id;
  std::optional<std::string> session_id;
  std::int64_t created_at = 0;
};

Result<void> insert_conversation(const db::DbPool& pool, const NewConversation& conversation);

// Oldest first, no limit.
Result<std::vector<AiMessage>> list_conversation_messages(const db::DbPool& pool, std::string_view conversation_id);

// The new message's id.
Result<std::string> append_conversation_message(const db::DbPool& pool, std::string_view conversation_id,
                                                std::string_view role, std::string_view content, bool redacted);

}  // namespace korvelt::ai
