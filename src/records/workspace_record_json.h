#pragma once
// Readers and writers of the workspace records. The input and the snapshot read from a
// command argument (object or array form); the snapshot also reads from its stored text
// (read_document<WorkspaceSnapshot>, or read_workspace_snapshot) and is stored as the
// text of encode_workspace_snapshot. Pure functions.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/json/document_reader.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/workspace_records.h"

namespace korvelt {

namespace records {
class DocumentNode;
}  // namespace records

ReadStatus read_json(const nlohmann::json& value, WorkspaceTab& out);
ReadStatus read_json(const nlohmann::json& value, WorkspaceSnapshot& out);
ReadStatus read_json(const nlohmann::json& value, WorkspaceInput& out);
ReadStatus read_document_value(const records::DocumentNode& node, WorkspaceTab& out);
ReadStatus read_document_value(const records::DocumentNode& node, WorkspaceSnapshot& out);

void write_json(json::JsonWriter& writer, const WorkspaceTab& tab);
void write_json(json::JsonWriter& writer, const WorkspaceSnapshot& snapshot);
void write_json(json::JsonWriter& writer, const Workspace& workspace);

// The stored snapshot text read back, or the reader's message.
std::expected<WorkspaceSnapshot, DocumentError> read_workspace_snapshot(std::string_view text);
// The text stored for a snapshot (compact, all fifteen keys), or the writer's message.
std::expected<std::string, std::string> encode_workspace_snapshot(const WorkspaceSnapshot& snapshot);

}  // namespace korvelt
