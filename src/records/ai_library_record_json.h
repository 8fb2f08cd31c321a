#pragma once
// Writers of the assistant library's records, and the configuration document's reader
// (from the column's text) and writer (for the column and the nested `config` object).
// Pure functions.

#include <expected>
#include <string>
#include <string_view>

#include "records/ai_library_records.h"
#include "records/json/document_reader.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"

namespace korvelt {

namespace records {
class DocumentNode;
}  // namespace records

ReadStatus read_document_value(const records::DocumentNode& node, AiSettingsConfig& out);

void write_json(json::JsonWriter& writer, const AiSettingsConfig& config);
void write_json(json::JsonWriter& writer, const AiSettings& settings);
void write_json(json::JsonWriter& writer, const AiConversation& conversation);
void write_json(json::JsonWriter& writer, const AiMessage& message);
void write_json(json::JsonWriter& writer, const ConversationDetail& detail);
void write_json(json::JsonWriter& writer, const AiAuditEntry& entry);
void write_json(json::JsonWriter& writer, const TimelineEvent& event);
void write_json(json::JsonWriter& writer, const MemoryNote& note);
void write_json(json::JsonWriter& writer, const Runbook& runbook);
void write_json(json::JsonWriter& writer, const DocsSearchHit& hit);
void write_json(json::JsonWriter& writer, const IncidentReport& report);

// The `config` column's text read back, or the reader's message; the loader falls back
// to the whole default document on any failure.
std::expected<AiSettingsConfig, DocumentError> read_ai_settings_config(std::string_view text);
// The text stored in the `config` column.
std::string serialize_ai_settings_config(const AiSettingsConfig& config);

}  // namespace korvelt
