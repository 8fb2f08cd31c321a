#pragma once
// The user's runbooks as the assistant reads them: the whole list, most recently updated
// first, the match against a question and the text block that names the matches. Safe
// from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// Tags that are not a JSON array of texts read as no tags.
Result<std::vector<Runbook>> list_runbooks(const db::DbPool& pool);

// The first `n` runbooks whose ASCII-lower-cased title, body or one tag contains `lowered_query`.
std::vector<Runbook> find_matching_runbooks(const std::vector<Runbook>& runbooks, std::string_view lowered_query,
                                            std::size_t n);

// Empty for no runbooks; else "Matching runbooks:" and one line per runbook.
std::string render_runbook_matches(const std::vector<Runbook>& runbooks);

}  // namespace korvelt::ai
