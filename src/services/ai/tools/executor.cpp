/*
 * Stores a database row for each tool result of a chat run and answers the mode's read tools
 * before the model is asked. RunTrail supplies the ids and the redaction flag, and its records end
 * in insert_tool_invocation. run_auto_read_tools adds a result to its list only after the row is
 * stored, so a failed insert ends the call.
 */
#include "services/ai/tools/executor.h"

#include "base/clock.h"
#include "base/text.h"
#include "base/utf8.h"
#include "records/enum_names.h"
#include "services/ai/prompt.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

constexpr std::size_t kOutputPreviewBytes = 2000;

// The ellipsis is added after the cut, so a shortened preview can take 2003 bytes in UTF-8. The
// boundary lookup keeps a character that straddles byte 2000 from being split.
std::string output_preview(const std::string& output) {
  if (output.size() <= kOutputPreviewBytes) return output;
  return output.substr(0, utf8_floor_boundary(output, kOutputPreviewBytes)) + "\u2026";
}

}  // namespace

// The values follow the column order, run_id before conversation_id, which is the reverse of the
// struct. Without a clock value, created_at becomes 0.
Result<void> insert_tool_invocation(const db::DbPool& pool, const ToolInvocation& i) {
  auto done = from_db(pool.execute("INSERT INTO ai_tool_invocations (id, run_id, conversation_id, tool_name, risk_class, "
                              "input_json, output_preview, redacted, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              new_uuid(), i.run_id, i.conversation_id, i.tool_name, i.risk_class, i.input_json,
                              output_preview(i.output), i.redacted, now_unix_seconds().value_or(0)));
  if (!done) return fail(std::move(done.error()));
  return {};
}

Result<void> record_tool_invocation(const db::DbPool& pool, const ToolInvocation& invocation) {
  return insert_tool_invocation(pool, invocation);
}

Result<void> RunTrail::record(const ToolResult& result, std::string_view risk_class) const {
  return record_tool_invocation(
      pool, {conversation_id, run_id, result.name, std::string(risk_class), std::nullopt, result.output, redacted});
}

// Rows stored before a failure stay in place.
Result<void> RunTrail::record_all(const std::vector<ToolResult>& results, std::string_view risk_class) const {
  for (const auto& result : results) {
    if (auto recorded = record(result, risk_class); !recorded) return recorded;
  }
  return {};
}

Result<std::vector<ToolResult>> run_auto_read_tools(const RunTrail& trail, std::string_view mode,
                                                    const AiContext& context) {
  std::vector<ToolResult> results;
  for (const auto id : tools_for_mode(mode)) {
    const auto& tool = ai_tool(id);
    if (tool.requires_approval) continue;
    auto output = run_context_tool(id, context);
    // Trimming serves this test alone; the output is kept untrimmed.
    if (!output || trim_text(*output).empty()) continue;
    ToolResult result{std::string(tool.name), std::move(*output), id};
    if (auto recorded = trail.record(result, enum_name(tool.risk_class)); !recorded) return fail(recorded.error());
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace korvelt::ai
