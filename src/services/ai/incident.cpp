/*
 * Builds an incident report as Markdown text from stored data and returns it without saving it.
 * build_incident_report reads the timeline, then appends excerpts of earlier answers, the plan
 * entries of the audit trail and a fixed checklist, in that order; draft_incident_report runs the
 * same path and keeps only the text. Sections are joined by plain concatenation, so each helper
 * brings its own blank lines, and the two optional ones return an empty string when they have
 * nothing to show.
 */
#include "services/ai/incident.h"

#include "base/clock.h"
#include "base/text.h"
#include "base/utf8.h"
#include "records/list_filters.h"
#include "services/ai/store/conversation_store.h"
#include "services/ai/store/timeline_store.h"

namespace korvelt::ai {

namespace {

constexpr std::uint32_t kReportEvents = 200;
constexpr std::size_t kExcerpts = 3;
constexpr std::size_t kExcerptCharacters = 1200;

// Zero and negative times print as "unknown"; any other is printed as the bare number, not as a
// date.
std::string time_text(std::int64_t at) { return at > 0 ? std::to_string(at) : std::string("unknown"); }

std::string excerpts_section(const db::DbPool& pool, std::string_view conversation_id) {
  if (trim_text(conversation_id).empty()) return {};
  auto messages = list_conversation_messages(pool, conversation_id);
  if (!messages) return {};
  const auto answers = assistant_messages_only(std::move(*messages));
  if (answers.empty()) return {};
  // The leading newline sets the heading apart from a timeline section that ends in a single
  // newline, as the one without events does.
  std::string out = "\n## AI analysis excerpts\n\n";
  // Takes from the front of the list: of five answers, the first three are quoted.
  for (std::size_t i = 0; i < answers.size() && i < kExcerpts; ++i) {
    const auto& content = answers[i].content;
    // The limit is given in characters but substr needs bytes, so it is converted first; cutting
    // at 1200 bytes could split a multi-byte character.
    out += content.substr(0, utf8_prefix_bytes(content, kExcerptCharacters)) + "\n\n---\n\n";
  }
  return out;
}

std::string approved_actions_section(const std::vector<AiAuditEntry>& entries) {
  if (entries.empty()) return {};
  std::string out = "## Approved actions (audit)\n\n";
  for (const auto& e : entries) {
    out += "- **" + e.action + "** " + e.target_label.value_or("") + " \u2014 `" + e.command.value_or("") + "`\n";
  }
  return out + "\n";
}

}  // namespace

std::string render_timeline_section(const std::vector<TimelineEvent>& events, std::string_view title) {
  const auto now = now_unix_seconds();
  std::string out = "# " + std::string(title) + "\n\n";
  out += "Generated: " + (now && *now > 0 ? std::to_string(*now) : std::string("unknown")) + "\n\n";
  // Without events the heading and time are still returned, so the sections that follow always
  // have a title above them.
  if (events.empty()) return out + "_No timeline events recorded._\n";
  out += "## Timeline\n\n";
  for (const auto& e : events) {
    out += "### " + time_text(e.created_at) + " \u2014 " + e.title + "\n";
    out += "- **Type:** " + e.event_type + "\n";
    if (e.host_label) out += "- **Host:** " + *e.host_label + "\n";
    if (e.command) out += "- **Command:** `" + *e.command + "`\n";
    // The blank line before the detail makes it a paragraph of its own instead of a continuation
    // of the last list item.
    if (e.detail) out += "\n" + *e.detail + "\n";
    out += "\n";
  }
  return out;
}

Result<IncidentReport> build_incident_report(const db::DbPool& pool, std::string_view session_id_text,
                                             const std::optional<std::string>& title_candidate,
                                             const std::optional<std::string>& conversation_id) {
  const std::string session_id = trim_text(session_id_text);
  if (session_id.empty()) return fail(AppError::validation("session_id is required."));
  // The newest events: on a long session the first ones say least about what just failed.
  auto events = list_recent_timeline_events(pool, session_id, kReportEvents);
  if (!events) return fail(std::move(events.error()));
  const auto now = now_unix_seconds();
  std::string title = trim_text(title_candidate.value_or(""));
  if (title.empty()) title = "Incident report \u2014 session " + session_id;
  std::string markdown = render_timeline_section(*events, title);
  markdown += excerpts_section(pool, conversation_id.value_or(""));
  // The plan entries are picked out of the 40 read here, so fewer than 20 may be left for the
  // section.
  auto audit = list_audit_entries(pool, 40);
  if (!audit) return fail(std::move(audit.error()));
  markdown += approved_actions_section(take_plan_audit_entries(*audit, 20));
  markdown +=
      "## RCA checklist\n\n"
      "- [ ] Confirm first failure signal in timeline\n"
      "- [ ] Validate hypothesis with read-only probes\n"
      "- [ ] Document customer/user impact\n"
      "- [ ] Capture remediation and prevention items\n";
  // The title can be moved because the Markdown already holds its own copy. The event count is
  // that of the events read, and the time comes from a separate clock read, so it can differ
  // slightly from the one printed in the text.
  return IncidentReport{std::move(title), std::move(markdown), now ? *now : 0, events->size()};
}

Result<std::string> draft_incident_report(const db::DbPool& pool, std::string_view session_id,
                                          std::string_view conversation_id, std::string_view title_candidate) {
  // Empty texts become set optionals here; build_incident_report treats them like absent ones,
  // giving the default title and no excerpts.
  auto report = build_incident_report(pool, session_id, std::string(title_candidate), std::string(conversation_id));
  if (!report) return fail(std::move(report.error()));
  return std::move(report->markdown);
}

}  // namespace korvelt::ai
