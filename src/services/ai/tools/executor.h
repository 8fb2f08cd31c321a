#pragma once
// The trail of tools a chat run used: one ai_tool_invocations row per recorded result
// (output kept up to 2000 bytes), and the built-in read tools that run before the
// provider call. Safe from any thread; each record is one statement on a pooled connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "services/ai/context.h"
#include "services/ai/tools/tool_table.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

struct ToolInvocation {
  std::optional<std::string> conversation_id;
  std::optional<std::string> run_id;
  std::string tool_name;
  std::string risk_class;  // a ToolRiskClass word
  std::optional<std::string> input_json;
  std::string output;
  bool redacted = false;
};

Result<void> insert_tool_invocation(const db::DbPool& pool, const ToolInvocation& invocation);
Result<void> record_tool_invocation(const db::DbPool& pool, const ToolInvocation& invocation);

// The run and conversation whose trail the results join.
struct RunTrail {
  const db::DbPool& pool;
  std::string conversation_id;
  std::string run_id;
  bool redacted = false;  // the context's flag

  Result<void> record(const ToolResult& result, std::string_view risk_class) const;
  // Each result recorded with `risk_class`, in order; the first failure ends it.
  Result<void> record_all(const std::vector<ToolResult>& results, std::string_view risk_class) const;
};

// The mode's tools that need no approval, answered from the context; blank answers skipped.
Result<std::vector<ToolResult>> run_auto_read_tools(const RunTrail& trail, std::string_view mode,
                                                    const AiContext& context);

}  // namespace korvelt::ai
