#include "services/ai/store/timeline_store.h"

#include <algorithm>
#include <initializer_list>

#include "app/clock.h"
#include "app/text.h"
#include "services/redaction/redact.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kTimelineColumns =
    "id, session_id, conversation_id, run_id, event_type, title, detail, command, host_label, redacted, created_at";

db::DbResult<TimelineEvent> decode_event(db::RowReader& row) {
  TimelineEvent event;
  event.id = row.text("id");
  event.session_id = row.text("session_id");
  event.conversation_id = row.optional_text("conversation_id");
  event.run_id = row.optional_text("run_id");
  event.event_type = row.text("event_type");
  event.title = row.text("title");
  event.detail = row.optional_text("detail");
  event.command = row.optional_text("command");
  event.host_label = row.optional_text("host_label");
  event.redacted = row.integer("redacted") != 0;
  event.created_at = row.integer("created_at");
  return row.finish(std::move(event));
}

db::DbResult<AiAuditEntry> decode_audit(db::RowReader& row) {
  AiAuditEntry entry;
  entry.id = row.text("id");
  entry.conversation_id = row.optional_text("conversation_id");
  entry.run_id = row.optional_text("run_id");
  entry.plan_id = row.optional_text("plan_id");
  entry.action = row.text("action");
  entry.target_kind = row.optional_text("target_kind");
  entry.target_label = row.optional_text("target_label");
  entry.command = row.optional_text("command");
  entry.result_status = row.optional_text("result_status").value_or("");
  entry.created_at = row.integer("created_at");
  return row.finish(std::move(entry));
}

std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t most) { return std::clamp<std::uint32_t>(limit, 1, most); }

// Redacted in place; true when anything was replaced.
bool redact_optional(std::optional<std::string>& text) {
  if (!text) return false;
  auto outcome = redact_secrets(*text);
  text = std::move(outcome.text);
  return !outcome.matches.empty();
}

std::vector<AiAuditEntry> take_matching(const std::vector<AiAuditEntry>& entries, std::size_t n,
                                        std::initializer_list<std::string_view> markers) {
  std::vector<AiAuditEntry> kept;
  for (const auto& entry : entries) {
    if (kept.size() >= n) break;
    if (std::ranges::any_of(markers, [&](std::string_view m) { return entry.action.find(m) != std::string::npos; })) {
      kept.push_back(entry);
    }
  }
  return kept;
}

}  // namespace

Result<TimelineEvent> insert_timeline_event(const db::DbPool& pool, const TimelineRecordInput& input) {
  TimelineEvent event;
  event.session_id = trim_text(input.session_id);
  if (event.session_id.empty()) return fail(AppError::validation("session_id is required."));
  event.title = trim_text(input.title);
  if (event.title.empty()) return fail(AppError::validation("title is required."));
  event.detail = input.detail;
  event.command = input.command;
  const bool detail_redacted = redact_optional(event.detail);
  const bool command_redacted = redact_optional(event.command);
  event.redacted = detail_redacted || command_redacted;
  event.created_at = now_unix_seconds().value_or(0);
  event.id = new_uuid();
  event.event_type = trim_text(input.event_type);
  event.conversation_id = input.conversation_id;
  event.run_id = input.run_id;
  event.host_label = input.host_label;
  auto inserted = from_db(pool.execute(
      "INSERT INTO ai_timeline_events (id, session_id, conversation_id, run_id, event_type, title, detail, command, "
      "host_label, redacted, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      event.id, event.session_id, event.conversation_id, event.run_id, event.event_type, event.title, event.detail,
      event.command, event.host_label, event.redacted, event.created_at));
  if (!inserted) return fail(std::move(inserted.error()));
  return event;
}

Result<std::vector<TimelineEvent>> list_timeline_events(const db::DbPool& pool, std::string_view session_id,
                                                        std::uint32_t limit) {
  const std::string id = trim_text(session_id);
  if (id.empty()) return std::vector<TimelineEvent>{};
  return from_db(pool.fetch_all("SELECT " + std::string(kTimelineColumns) +
                                    " FROM ai_timeline_events WHERE session_id = ? ORDER BY created_at ASC LIMIT ?",
                                decode_event, id, clamp_limit(limit, 500)));
}

Result<std::vector<TimelineEvent>> list_recent_timeline_events(const db::DbPool& pool, std::string_view session_id,
                                                               std::uint32_t limit) {
  const std::string id = trim_text(session_id);
  if (id.empty()) return std::vector<TimelineEvent>{};
  // rowid breaks ties of one second in insertion order.
  auto events = from_db(
      pool.fetch_all("SELECT " + std::string(kTimelineColumns) +
                         " FROM ai_timeline_events WHERE session_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?",
                     decode_event, id, clamp_limit(limit, 500)));
  if (events) std::ranges::reverse(*events);
  return events;
}

Result<std::vector<AiAuditEntry>> list_audit_entries(const db::DbPool& pool, std::uint32_t limit) {
  return from_db(pool.fetch_all(
      "SELECT id, conversation_id, run_id, plan_id, action, target_kind, target_label, command, result_status, "
      "created_at FROM ai_audit ORDER BY created_at DESC LIMIT ?",
      decode_audit, clamp_limit(limit, 200)));
}

Result<void> record_ai_audit(const db::DbPool& pool, const AuditRecord& r) {
  auto done = from_db(pool.execute(
                     "INSERT INTO ai_audit (id, conversation_id, run_id, plan_id, action, target_kind, target_label, "
                     "command, result_status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     new_uuid(), r.conversation_id, r.run_id, r.plan_id, r.action, r.target_kind, r.target_label,
                     r.command, r.result_status, now_unix_seconds().value_or(0)));
  if (!done) return fail(std::move(done.error()));
  return {};
}

std::vector<AiAuditEntry> take_plan_audit_entries(const std::vector<AiAuditEntry>& entries, std::size_t n) {
  return take_matching(entries, n, {"plan_"});
}

std::vector<AiAuditEntry> take_plan_and_chat_audit_entries(const std::vector<AiAuditEntry>& entries, std::size_t n) {
  return take_matching(entries, n, {"plan_execute", "plan_approve", "chat"});
}

}  // namespace korvelt::ai
