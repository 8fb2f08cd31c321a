#pragma once
// The MCP server input's reader (a JSON object or the array of its ten values), the
// writers of servers, listed tools and call results, and the lenient reader of one tool
// of a "tools/list" answer. Pure functions.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/mcp_records.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, McpServerInput& out);

void write_json(json::JsonWriter& writer, const McpServer& server);
void write_json(json::JsonWriter& writer, const McpToolInfo& tool);
void write_json(json::JsonWriter& writer, const McpTestResult& result);
void write_json(json::JsonWriter& writer, const McpCallResult& result);

// The tool an element of the announced `tools` array describes, or nothing when it is not
// an object whose "name" is a string. A "description" that is not a string is no description.
std::optional<McpTool> read_mcp_tool(const nlohmann::json& element);

}  // namespace korvelt
