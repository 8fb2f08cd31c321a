#pragma once
// The session timeline and the assistant's audit trail: the timeline insert (its free-text
// fields redacted), the timeline of a session oldest first or its newest events, and the
// audit trail newest first with its writer. Each operation is one statement on a pooled
// connection; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/clock.h"
#include "records/ai_inputs.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// VALIDATION "session_id is required." / "title is required." for blank ones. Event type,
// title, detail, command and host label are stored redacted; `redacted` says whether any
// of them changed. An unreadable clock stamps the row 0.
Result<TimelineEvent> insert_timeline_event(const db::DbPool& pool, const TimelineRecordInput& input,
                                            Result<std::int64_t> now = now_unix_seconds());

// The session's first `limit` events (clamped to 1..500), oldest first; empty for a blank id.
Result<std::vector<TimelineEvent>> list_timeline_events(const db::DbPool& pool, std::string_view session_id,
                                                        std::uint32_t limit);
// The session's newest `limit` events (clamped as above), shown oldest first.
Result<std::vector<TimelineEvent>> list_recent_timeline_events(const db::DbPool& pool, std::string_view session_id,
                                                               std::uint32_t limit);

// Newest first, `limit` clamped to 1..200.
Result<std::vector<AiAuditEntry>> list_audit_entries(const db::DbPool& pool, std::uint32_t limit);

struct AuditRecord {
  std::string action;
  std::string result_status;
  std::optional<std::string> conversation_id;
  std::optional<std::string> run_id;
  std::optional<std::string> plan_id;
  std::optional<std::string> target_kind;
  std::optional<std::string> target_label;
  std::optional<std::string> command;
};

Result<void> record_ai_audit(const db::DbPool& pool, const AuditRecord& record);

}  // namespace korvelt::ai
