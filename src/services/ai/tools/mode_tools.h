#pragma once
// The material four chat modes gather before the provider call: the session's timeline
// with the recent AI audit ("timeline", "incident_report"), the allow-listed tools of the
// enabled MCP servers ("mcp"), and the documentation and runbooks that match the question
// ("search_docs"). Each reads the store or the MCP servers on the caller's worker.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"
#include "records/mcp_records.h"
#include "services/ai/context.h"
#include "services/ai/mcp_access.h"
#include "services/ai/tools/tool_table.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// The documentation search of the AI library: the formatted hits for a query, or its
// failure; absent until the library provides it, in which case no documents are searched.
using DocsSearch = std::function<Result<std::string>(std::string_view query, std::size_t limit)>;

// The session's newest 80 events, oldest first, its recent commands and the AI audit.
Result<ToolResult> session_timeline_tool_result(const db::DbPool& pool, const AiContext& context);

// Servers that cannot be reached are left out silently; no access lists nothing; a server
// list that cannot be read is a "failed: " result.
ToolResult collect_mcp_tool_catalog(const AssistantMcp* mcp);
std::string format_mcp_tool_catalog(const std::vector<McpToolInfo>& tools);

Result<std::vector<Runbook>> match_runbooks(const db::DbPool& pool, std::string_view query);
// Nothing when neither the documents nor the runbooks give any text.
Result<std::optional<ToolResult>> docs_search_tool_result(const db::DbPool& pool, const DocsSearch& docs,
                                                          const AiContext& context);

}  // namespace korvelt::ai
