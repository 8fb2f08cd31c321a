#pragma once
// The user's runbooks: written once, listed most recently updated first, removed whole;
// and the text block with which the assistant names the runbooks that match a question.
// Each operation runs its statements on pooled connections; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/clock.h"
#include "records/ai_inputs.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// The whole library; tags that are not a JSON array of texts read as no tags.
Result<std::vector<Runbook>> list_runbooks(const db::DbPool& pool);

// Title and body trimmed, tags as given; VALIDATION "Runbook title and body are required."
// for a blank one. An unreadable clock fails the create before anything is written.
Result<Runbook> create_runbook(const db::DbPool& pool, const RunbookInput& input,
                               Result<std::int64_t> now = now_unix_seconds());

// NOT_FOUND "Runbook was not found." when no row has the id.
Result<void> delete_runbook(const db::DbPool& pool, std::string_view id);

// Empty for no runbooks; else "Matching runbooks:" and one line per runbook.
std::string render_runbook_matches(const std::vector<Runbook>& runbooks);

}  // namespace korvelt::ai
