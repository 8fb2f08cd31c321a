#pragma once
// The risk class of a tool the assistant may call, from the words of its name and its
// description, and the qualified names under which MCP tools reach the assistant ("mcp_" +
// server id + "__" + tool name). It fails closed: the read side must be shown. A tool is
// "read" only when no word of its name, and no word of its description (inflected, not
// negated), is a word of action, and either its name is a read verb followed by things
// (after "and"/"then"/"or"/"plus" a read verb again), or its name holds only read verbs and
// things and its description begins with a read verb. A word known neither way, or a name
// without a read verb and no description, needs approval. The catalogue, the tool loop,
// plan cards and the call gate all decide with it, given the description the server
// announced. Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_run_records.h"

namespace korvelt {

struct ToolClassification {
  ToolRiskClass risk_class = ToolRiskClass::kExternalNetwork;  // read, mutate or external_network
  bool requires_approval = true;
};

// Lower-cased words of a name: split at every character that is not an ASCII letter or
// digit ("_", "-", ".", "/", spaces) and where camelCase starts a new word.
std::vector<std::string> tool_name_tokens(std::string_view name);

// "mutate" for a word of change, "external_network" for one that reaches out (send, post,
// upload, ...) or for a tool not shown to read, "read" only as above.
ToolClassification classify_tool_risk(std::string_view name, std::optional<std::string_view> description = {});

// True when a word of the name acts: no description can make such a tool read, so a gate
// may refuse it before asking the server what the tool says of itself.
bool tool_name_acts(std::string_view name);

struct QualifiedToolName {
  std::string server_id;
  std::string tool_name;
};

// Nothing unless the name begins "mcp_" (case-sensitive) and the rest splits at its first
// "__" into a non-empty server id and a non-empty tool name.
std::optional<QualifiedToolName> parse_qualified_tool_name(std::string_view name);

std::string qualified_tool_name(std::string_view server_id, std::string_view tool_name);

}  // namespace korvelt
