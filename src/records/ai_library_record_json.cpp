/*
 * Writes the assistant library's records as JSON for the page and converts the settings
 * configuration to and from its stored text. The descriptors map JSON keys to members, and the
 * write_json overloads pass a record to records::write_record, which works from them.
 * AiSettingsConfig is the one record here that is also read: read_ai_settings_config starts from
 * text, and read_document_value fills the record from a document node. Reading and writing share
 * one descriptor, so the stored keys agree in both directions.
 */
#include "records/ai_library_record_json.h"

#include "records/json/document_reader_impl.h"
#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// Stored text may predate a key, so each field has a default and a new one needs its own.
// kByDefault suits members whose default is empty or false; defaults_to names the other three. For
// example, {} gives a budget of 16000, the model "local" and autoContinueAfterPlan true, just like
// a freshly constructed AiSettingsConfig.
template <>
struct RecordDescriptor<AiSettingsConfig> {
  static constexpr std::string_view kName = "AiSettingsConfig";
  // Renaming a key cuts off values already stored: with {"contextCharBudget":24000} in the column,
  // a reader looking for another key no longer finds the 24000. Since the loader drops the whole
  // document on a failed read, changing a member's type can cost the user the other settings as
  // well.
  static constexpr std::tuple kFields{
      field("providerModels", &AiSettingsConfig::provider_models, kByDefault),
      field("includeHostNotes", &AiSettingsConfig::include_host_notes, kByDefault),
      field("contextCharBudget", &AiSettingsConfig::context_char_budget, defaults_to(kDefaultContextCharBudget)),
      field("modeModels", &AiSettingsConfig::mode_models, kByDefault),
      field("openaiCompatibleBaseUrl", &AiSettingsConfig::openai_compatible_base_url, kByDefault),
      field("openaiCompatibleModel", &AiSettingsConfig::openai_compatible_model, defaults_to(kDefaultCompatibleModel)),
      field("autoContinueAfterPlan", &AiSettingsConfig::auto_continue_after_plan, defaults_to(true)),
  };
};

// config is written as a nested object, not as the text kept in the column, so the page finds the
// budget at config.contextCharBudget. The row's own members carry no default options because this
// record is written here and not read.
template <>
struct RecordDescriptor<AiSettings> {
  static constexpr std::string_view kName = "AiSettings";
  static constexpr std::tuple kFields{
      field("id", &AiSettings::id),
      field("enabled", &AiSettings::enabled),
      field("defaultProvider", &AiSettings::default_provider),
      field("defaultModel", &AiSettings::default_model),
      field("localOnly", &AiSettings::local_only),
      field("previewContext", &AiSettings::preview_context),
      field("redactionMode", &AiSettings::redaction_mode),
      field("config", &AiSettings::config),
      field("updatedAt", &AiSettings::updated_at),
  };
};

// The times are whole seconds. A page that builds a JavaScript Date from them must multiply by
// 1000, so 1700000000 becomes 1700000000000.
template <>
struct RecordDescriptor<AiConversation> {
  static constexpr std::string_view kName = "AiConversation";
  static constexpr std::tuple kFields{
      field("id", &AiConversation::id),
      field("title", &AiConversation::title),
      field("mode", &AiConversation::mode),
      field("hostId", &AiConversation::host_id),
      field("sessionId", &AiConversation::session_id),
      field("createdAt", &AiConversation::created_at),
      field("updatedAt", &AiConversation::updated_at),
      field("pinned", &AiConversation::pinned),
  };
};

// redacted is reported next to content; nothing here alters the text because of the flag, so any
// masking has to be done before the message is written.
template <>
struct RecordDescriptor<AiMessage> {
  static constexpr std::string_view kName = "AiMessage";
  static constexpr std::tuple kFields{
      field("id", &AiMessage::id),
      field("role", &AiMessage::role),
      field("content", &AiMessage::content),
      field("redacted", &AiMessage::redacted),
      field("createdAt", &AiMessage::created_at),
  };
};

// The conversation sits under its own key instead of being merged in, so its id is at
// conversation.id. The messages must already be in order when they get here, as no sorting is
// done.
template <>
struct RecordDescriptor<ConversationDetail> {
  static constexpr std::string_view kName = "ConversationDetail";
  static constexpr std::tuple kFields{
      field("conversation", &ConversationDetail::conversation),
      field("messages", &ConversationDetail::messages),
  };
};

// The three ids linking an entry to a conversation, run and plan are optional, as are the target
// and the command; action and resultStatus are plain strings and always hold some text, even if
// empty.
template <>
struct RecordDescriptor<AiAuditEntry> {
  static constexpr std::string_view kName = "AiAuditEntry";
  static constexpr std::tuple kFields{
      field("id", &AiAuditEntry::id),
      field("conversationId", &AiAuditEntry::conversation_id),
      field("runId", &AiAuditEntry::run_id),
      field("planId", &AiAuditEntry::plan_id),
      field("action", &AiAuditEntry::action),
      field("targetKind", &AiAuditEntry::target_kind),
      field("targetLabel", &AiAuditEntry::target_label),
      field("command", &AiAuditEntry::command),
      field("resultStatus", &AiAuditEntry::result_status),
      field("createdAt", &AiAuditEntry::created_at),
  };
};

// Shares eight keys with TimelineRecordInput, spelled alike, and adds id, redacted and createdAt.
// Rename a shared key in both descriptors, or the page will send one name and receive another.
template <>
struct RecordDescriptor<TimelineEvent> {
  static constexpr std::string_view kName = "TimelineEvent";
  static constexpr std::tuple kFields{
      field("id", &TimelineEvent::id),
      field("sessionId", &TimelineEvent::session_id),
      field("conversationId", &TimelineEvent::conversation_id),
      field("runId", &TimelineEvent::run_id),
      field("eventType", &TimelineEvent::event_type),
      field("title", &TimelineEvent::title),
      field("detail", &TimelineEvent::detail),
      field("command", &TimelineEvent::command),
      field("hostLabel", &TimelineEvent::host_label),
      field("redacted", &TimelineEvent::redacted),
      field("createdAt", &TimelineEvent::created_at),
  };
};

// lastUsedAt is optional, unlike the other two times, so a note with no recorded use is distinct
// from one holding 0, which would mean the start of the epoch.
template <>
struct RecordDescriptor<MemoryNote> {
  static constexpr std::string_view kName = "MemoryNote";
  static constexpr std::tuple kFields{
      field("id", &MemoryNote::id),
      field("scope", &MemoryNote::scope),
      field("scopeId", &MemoryNote::scope_id),
      field("title", &MemoryNote::title),
      field("body", &MemoryNote::body),
      field("tags", &MemoryNote::tags),
      field("source", &MemoryNote::source),
      field("createdAt", &MemoryNote::created_at),
      field("updatedAt", &MemoryNote::updated_at),
      field("lastUsedAt", &MemoryNote::last_used_at),
  };
};

template <>
struct RecordDescriptor<Runbook> {
  static constexpr std::string_view kName = "Runbook";
  static constexpr std::tuple kFields{
      field("id", &Runbook::id),
      field("title", &Runbook::title),
      field("body", &Runbook::body),
      field("tags", &Runbook::tags),
      field("createdAt", &Runbook::created_at),
      field("updatedAt", &Runbook::updated_at),
  };
};

// score is an unsigned whole number, so a fractional or negative rank cannot be carried; hits are
// not ordered here.
template <>
struct RecordDescriptor<DocsSearchHit> {
  static constexpr std::string_view kName = "DocsSearchHit";
  static constexpr std::tuple kFields{
      field("path", &DocsSearchHit::path),
      field("title", &DocsSearchHit::title),
      field("snippet", &DocsSearchHit::snippet),
      field("score", &DocsSearchHit::score),
  };
};

// eventCount is 64 bits wide, but a JavaScript number is exact only up to 9007199254740991; larger
// counts would be rounded there.
template <>
struct RecordDescriptor<IncidentReport> {
  static constexpr std::string_view kName = "IncidentReport";
  static constexpr std::tuple kFields{
      field("title", &IncidentReport::title),
      field("markdown", &IncidentReport::markdown),
      field("generatedAt", &IncidentReport::generated_at),
      field("eventCount", &IncidentReport::event_count),
  };
};

}  // namespace korvelt::records

namespace korvelt {

// The counterpart of read_json for a document node in place of an nlohmann::json value. It applies
// the same descriptor, defaults included, and returns the status as it comes.
ReadStatus read_document_value(const records::DocumentNode& node, AiSettingsConfig& out) {
  return records::read_record(node, out);
}

void write_json(json::JsonWriter& writer, const AiSettingsConfig& config) { records::write_record(writer, config); }
void write_json(json::JsonWriter& writer, const AiSettings& settings) { records::write_record(writer, settings); }
void write_json(json::JsonWriter& writer, const AiConversation& conversation) {
  records::write_record(writer, conversation);
}
void write_json(json::JsonWriter& writer, const AiMessage& message) { records::write_record(writer, message); }
void write_json(json::JsonWriter& writer, const ConversationDetail& detail) { records::write_record(writer, detail); }
void write_json(json::JsonWriter& writer, const AiAuditEntry& entry) { records::write_record(writer, entry); }
void write_json(json::JsonWriter& writer, const TimelineEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const MemoryNote& note) { records::write_record(writer, note); }
void write_json(json::JsonWriter& writer, const Runbook& runbook) { records::write_record(writer, runbook); }
void write_json(json::JsonWriter& writer, const DocsSearchHit& hit) { records::write_record(writer, hit); }
void write_json(json::JsonWriter& writer, const IncidentReport& report) { records::write_record(writer, report); }

// Instantiates read_document for this type, deduced from the return type, in a file that includes
// the template's implementation header. It must come after the descriptor and the
// read_document_value declaration.
template std::expected<AiSettingsConfig, DocumentError> read_document(std::string_view);

// The type is given explicitly because it appears in the return type and not in the argument, so
// the call could not deduce it. A failure comes back as the DocumentError, not as a default
// config.
std::expected<AiSettingsConfig, DocumentError> read_ai_settings_config(std::string_view text) {
  return read_document<AiSettingsConfig>(text);
}

// Uses the same write_json overload as the nested `config` object, so the column and the page see
// the same keys. The writer is local to the call, and take() hands over its finished text.
std::string serialize_ai_settings_config(const AiSettingsConfig& config) {
  json::JsonWriter writer;
  write_json(writer, config);
  return writer.take();
}

}  // namespace korvelt
