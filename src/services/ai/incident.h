#pragma once
// The Markdown draft of an incident report that incident-report mode appends to the
// answer: the session's newest timeline events (oldest first), the assistant's earlier
// answers, the approved plan actions of the audit trail and a fixed root-cause checklist.
// Reads the store on the caller's worker.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// The report with its title (the given one trimmed, else "Incident report — session
// <id>"), the time it was built (0 when the clock cannot be read) and its event count.
// VALIDATION "session_id is required." for a blank session id; a failed timeline or
// audit read fails it, a failed message read only drops the excerpts.
Result<IncidentReport> build_incident_report(const db::DbPool& pool, std::string_view session_id,
                                             const std::optional<std::string>& title,
                                             const std::optional<std::string>& conversation_id);

// The Markdown of build_incident_report, for the chat run's incident mode.
Result<std::string> draft_incident_report(const db::DbPool& pool, std::string_view session_id,
                                          std::string_view conversation_id, std::string_view title_candidate);

// Heading, generation time and the events (oldest first) as Markdown.
std::string render_timeline_section(const std::vector<TimelineEvent>& events, std::string_view title);

}  // namespace korvelt::ai
