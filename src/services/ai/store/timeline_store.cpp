/*
 * Writes and reads two logs: the timeline events of a session and the assistant's audit entries. A
 * timeline event is validated, redacted and only then inserted, and the caller gets back the
 * redacted record. The two session readers take the same arguments but keep opposite ends of a
 * long timeline, both returning it in ascending time. Audit entries are written from a filled-in
 * record and listed across all conversations. Each list limit is clamped before it reaches SQL.
 */
#include "services/ai/store/timeline_store.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"
#include "storage/stored_columns.h"
#include "services/redaction/redact.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

// insert_timeline_event builds its column list from this tuple and binds eleven values in the same
// order; a change here needs the same change there.
constexpr std::tuple kTimelineColumns{
    stored("id", &TimelineEvent::id),
    stored("session_id", &TimelineEvent::session_id),
    stored("conversation_id", &TimelineEvent::conversation_id),
    stored("run_id", &TimelineEvent::run_id),
    stored("event_type", &TimelineEvent::event_type),
    stored("title", &TimelineEvent::title),
    stored("detail", &TimelineEvent::detail),
    stored("command", &TimelineEvent::command),
    stored("host_label", &TimelineEvent::host_label),
    stored("redacted", &TimelineEvent::redacted),
    stored("created_at", &TimelineEvent::created_at),
};

// Serves reading only: record_ai_audit spells out its own columns, so a new audit column has to be
// added in both places.
constexpr std::tuple kAuditColumns{
    stored("id", &AiAuditEntry::id),
    stored("conversation_id", &AiAuditEntry::conversation_id),
    stored("run_id", &AiAuditEntry::run_id),
    stored("plan_id", &AiAuditEntry::plan_id),
    stored("action", &AiAuditEntry::action),
    stored("target_kind", &AiAuditEntry::target_kind),
    stored("target_label", &AiAuditEntry::target_label),
    stored("command", &AiAuditEntry::command),
    stored_or_empty("result_status", &AiAuditEntry::result_status),
    stored("created_at", &AiAuditEntry::created_at),
};

// With `most` 500, a limit of 0 becomes 1 and 900 becomes 500. `most` must be at least 1, because
// std::clamp is undefined when its bounds are reversed.
std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t most) { return std::clamp<std::uint32_t>(limit, 1, most); }

// Redacts in place; true when anything was replaced.
bool redact_text(std::string& text) {
  auto outcome = redact_secrets(text);
  text = std::move(outcome.text);
  return !outcome.matches.empty();
}

// An absent text stops at the first operand and counts as not replaced.
bool redact_optional(std::optional<std::string>& text) { return text && redact_text(*text); }

// Every free-text field is stored redacted, so a secret typed into a title or a label
// never reaches the database either.
bool redact_free_text(TimelineEvent& event) {
  bool replaced = false;
  // The redaction call stands to the left of `||` on purpose. The other way round, the first
  // replacement would short-circuit the rest: a secret in the title would leave the detail,
  // command and host label unredacted.
  for (std::string* text : {&event.event_type, &event.title}) replaced = redact_text(*text) || replaced;
  for (auto* text : {&event.detail, &event.command, &event.host_label}) replaced = redact_optional(*text) || replaced;
  return replaced;
}

}  // namespace

Result<TimelineEvent> insert_timeline_event(const db::DbPool& pool, const TimelineRecordInput& input,
                                            Result<std::int64_t> now) {
  TimelineEvent event;
  event.session_id = trim_text(input.session_id);
  // The session id is checked before the title, so when both are blank the error names session_id.
  // The event type is trimmed as well, but may be blank.
  if (event.session_id.empty()) return fail(AppError::validation("session_id is required."));
  event.title = trim_text(input.title);
  if (event.title.empty()) return fail(AppError::validation("title is required."));
  event.event_type = trim_text(input.event_type);
  event.detail = input.detail;
  event.command = input.command;
  event.host_label = input.host_label;
  // Must come after the five text fields are filled and before the insert: a text assigned later
  // would be stored as typed and would be missing from the flag.
  event.redacted = redact_free_text(event);
  event.created_at = now.value_or(0);
  event.id = new_uuid();
  event.conversation_id = input.conversation_id;
  event.run_id = input.run_id;
  auto inserted = from_db(pool.execute("INSERT INTO ai_timeline_events (" + column_list(kTimelineColumns) +
                                           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                       event.id, event.session_id, event.conversation_id, event.run_id,
                                       event.event_type, event.title, event.detail, event.command, event.host_label,
                                       event.redacted, event.created_at));
  if (!inserted) return fail(std::move(inserted.error()));
  // This is the record built above, not a row read back, and its texts are already the redacted
  // ones.
  return event;
}

Result<std::vector<TimelineEvent>> list_timeline_events(const db::DbPool& pool, std::string_view session_id,
                                                        std::uint32_t limit) {
  // Trimmed in the same way as on insert, so an id with stray spaces still finds its events. A
  // blank id can have no events, since the insert refuses it, and is answered without a query.
  const std::string id = trim_text(session_id);
  if (id.empty()) return std::vector<TimelineEvent>{};
  // Ascending order with a limit keeps the start of the timeline. For 600 events at distinct times
  // and a limit of 500, this returns events 1 to 500, while list_recent_timeline_events returns
  // 101 to 600.
  return from_db(pool.fetch_all("SELECT " + column_list(kTimelineColumns) +
                                    " FROM ai_timeline_events WHERE session_id = ? ORDER BY created_at ASC LIMIT ?",
                                decode_with(kTimelineColumns), id, clamp_limit(limit, 500)));
}

Result<std::vector<TimelineEvent>> list_recent_timeline_events(const db::DbPool& pool, std::string_view session_id,
                                                               std::uint32_t limit) {
  const std::string id = trim_text(session_id);
  if (id.empty()) return std::vector<TimelineEvent>{};
  // rowid breaks ties of one second in insertion order.
  auto events = from_db(pool.fetch_all(
      "SELECT " + column_list(kTimelineColumns) +
          " FROM ai_timeline_events WHERE session_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?",
      decode_with(kTimelineColumns), id, clamp_limit(limit, 500)));
  // The query has to run newest first for the limit to keep the latest events, so the order is
  // turned round afterwards. With times 1 to 5 and a limit of 2, the rows arrive as 5, 4 and leave
  // as 4, 5.
  if (events) std::ranges::reverse(*events);
  return events;
}

Result<std::vector<AiAuditEntry>> list_audit_entries(const db::DbPool& pool, std::uint32_t limit) {
  // The limit is the only filter: entries of all conversations and runs share this one list.
  return from_db(pool.fetch_all("SELECT " + column_list(kAuditColumns) + " FROM ai_audit ORDER BY created_at DESC LIMIT ?",
                                decode_with(kAuditColumns), clamp_limit(limit, 200)));
}

// Only the id and the time are made here; the other values are bound as the caller filled them in.
// The ten values must follow the column list, and an unreadable clock stores 0 so that the entry
// is still written.
Result<void> record_ai_audit(const db::DbPool& pool, const AuditRecord& r) {
  auto done = from_db(pool.execute(
                     "INSERT INTO ai_audit (id, conversation_id, run_id, plan_id, action, target_kind, target_label, "
                     "command, result_status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     new_uuid(), r.conversation_id, r.run_id, r.plan_id, r.action, r.target_kind, r.target_label,
                     r.command, r.result_status, now_unix_seconds().value_or(0)));
  if (!done) return fail(std::move(done.error()));
  return {};
}

}  // namespace korvelt::ai
