#pragma once
// Read-only probes a diagnostic chat run attaches before the provider call, chosen by the
// request's analyze kind: the weak-permission and dependency scans of the terminal text,
// the SSH doctor report and configuration hint, the stored key list and a diagnostic
// checklist; and in analyze mode the firewall and TLS certificate advisories. Nothing here
// runs a command or opens a connection; the SSH doctor and key audit read the store.

#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "services/ai/context.h"
#include "services/ai/tools/tool_table.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// Only for the modes "fix", "plan", "analyze" and "explain"; the caller records them.
Result<std::vector<ToolResult>> run_context_probes(const db::DbPool& pool, const ChatRequest& request,
                                                   const AiContext& context);
bool runs_context_probes(std::string_view mode);

std::vector<ToolResult> advisory_probes(const AiContext& context);
std::string firewall_advisory_text(const AiContext& context);
std::string ssl_certificate_advisory_text(const AiContext& context);

}  // namespace korvelt::ai
