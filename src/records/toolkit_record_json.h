#pragma once
// The toolkit manifest document and its parts read from text (manifest.json and the
// stored permissions and contributions columns), and their writers, whose compact output
// is also the canonical text a toolkit signature covers. Pure functions.

#include <expected>
#include <string>
#include <string_view>

#include "records/json/document_reader.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/toolkit_records.h"

namespace korvelt {

namespace records {
class DocumentNode;
}  // namespace records

ReadStatus read_document_value(const records::DocumentNode& node, ToolkitPermissions& out);
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitSnippet& out);
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitPrompt& out);
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitToolDecl& out);
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitContributes& out);
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitManifest& out);

void write_json(json::JsonWriter& writer, const ToolkitPermissions& permissions);
void write_json(json::JsonWriter& writer, const ToolkitSnippet& snippet);
void write_json(json::JsonWriter& writer, const ToolkitPrompt& prompt);
void write_json(json::JsonWriter& writer, const ToolkitToolDecl& tool);
void write_json(json::JsonWriter& writer, const ToolkitContributes& contributes);
void write_json(json::JsonWriter& writer, const ToolkitManifest& manifest);
void write_json(json::JsonWriter& writer, const InstalledToolkit& toolkit);
void write_json(json::JsonWriter& writer, const ToolkitPromptEntry& entry);

// The text of manifest.json read as a manifest, or the reader's message.
std::expected<ToolkitManifest, DocumentError> read_toolkit_manifest_json(std::string_view text);

std::string serialize_toolkit_manifest(const ToolkitManifest& manifest);
std::string serialize_toolkit_permissions(const ToolkitPermissions& permissions);
std::string serialize_toolkit_contributes(const ToolkitContributes& contributes);
std::string serialize_installed_toolkit(const InstalledToolkit& toolkit);
// The text a signature covers: the manifest as read, with no signature, written compactly.
std::string toolkit_manifest_signed_text(const ToolkitManifest& manifest);

}  // namespace korvelt
