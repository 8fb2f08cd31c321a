#pragma once
// Hosts put side by side in compare mode: the comparison hosts of a request (named
// targets, a group or a tag, at most 12 from the expansions, each host once) with fresh
// inventory metadata, the text block of one host and the metadata fields that differ.
// Safe from any thread; the resolution reads the store.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/inventory_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

Result<std::vector<ContextHost>> resolve_compare_targets(const db::DbPool& pool, const ChatRequest& request);

Result<ContextHost> context_host_from_host(const db::DbPool& pool, const Host& host);

std::string format_host_block(std::string_view title, const ContextHost& host);

// "field: A vs B" for each of address, port, username, auth_method, group, tags that differs.
std::vector<std::string> host_metadata_diffs(const ContextHost& a, const ContextHost& b);

}  // namespace korvelt::ai
