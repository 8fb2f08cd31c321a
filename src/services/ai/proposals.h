#pragma once
// What a reply proposes beside plan cards: memory notes from ```memory fences (saved only
// once the user confirms) and, in generate mode, one snippet from the first shell or SQL
// fence with its "Name:" line. Pure apart from fresh ids.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_run_records.h"

namespace korvelt::ai {

std::vector<MemoryProposal> extract_memory_proposals(std::string_view reply, std::string_view scope,
                                                     const std::optional<std::string>& scope_id);

std::optional<SnippetProposal> extract_snippet_proposal(std::string_view reply);

}  // namespace korvelt::ai
