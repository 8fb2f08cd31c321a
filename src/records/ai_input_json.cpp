/*
 * Turns JSON sent by the page into the assistant's input records and writes one of them,
 * PlanDecision, back out. A RecordDescriptor per record ties JSON keys to struct members, and the
 * read_json overloads at the end pass the value and the target record to records::read_record,
 * which works from that list. The descriptors are defined in this file alone, so other code has to
 * go through read_json and write_json and cannot use the generic templates on these records
 * directly. No state is kept between calls.
 */
#include "records/ai_input_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// This update is flat, while AiSettings, which the page gets back, nests includeHostNotes,
// contextCharBudget, modeModels and the two openaiCompatible keys under `config`. The config's
// providerModels and autoContinueAfterPlan have no key here, so an update cannot carry them. The
// enabled, localOnly and previewContext members are plain bools and cannot record "not sent" the
// way the optional members can.
template <>
struct RecordDescriptor<AiSettingsUpdate> {
  static constexpr std::string_view kName = "AiSettingsUpdate";
  // std::tuple is written without arguments, so the compiler deduces an entry type from each
  // field() call and members of different types can share one list. The key literals are
  // independent of the C++ names: renaming a member leaves the JSON alone, changing a literal does
  // not.
  static constexpr std::tuple kFields{
      field("enabled", &AiSettingsUpdate::enabled),
      field("defaultProvider", &AiSettingsUpdate::default_provider),
      field("defaultModel", &AiSettingsUpdate::default_model),
      field("localOnly", &AiSettingsUpdate::local_only),
      field("previewContext", &AiSettingsUpdate::preview_context),
      field("redactionMode", &AiSettingsUpdate::redaction_mode),
      field("includeHostNotes", &AiSettingsUpdate::include_host_notes),
      field("contextCharBudget", &AiSettingsUpdate::context_char_budget),
      field("modeModels", &AiSettingsUpdate::mode_models),
      field("openaiCompatibleBaseUrl", &AiSettingsUpdate::openai_compatible_base_url),
      field("openaiCompatibleModel", &AiSettingsUpdate::openai_compatible_model),
  };
};

// AiPlan writes the matching values as id, mcpServerId, mcpToolName and mcpArgumentsJson, so the
// sender must rename them for this record. argumentsJson is a string holding JSON text, not a
// nested object.
template <>
struct RecordDescriptor<McpPlanExecuteInput> {
  static constexpr std::string_view kName = "McpPlanExecuteInput";
  static constexpr std::tuple kFields{
      field("planId", &McpPlanExecuteInput::plan_id),
      field("serverId", &McpPlanExecuteInput::server_id),
      field("toolName", &McpPlanExecuteInput::tool_name),
      field("argumentsJson", &McpPlanExecuteInput::arguments_json),
  };
};

// tags is a plain vector with no state for null, so kNullAsEmpty makes "tags": null count as an
// empty list; the other members are optionals and can hold "no value" themselves. port is a 16-bit
// number: 65535 fits, 65536 does not.
template <>
struct RecordDescriptor<ContextHost> {
  static constexpr std::string_view kName = "ContextHost";
  static constexpr std::tuple kFields{
      field("hostId", &ContextHost::host_id),
      field("label", &ContextHost::label),
      field("address", &ContextHost::address),
      field("port", &ContextHost::port),
      field("username", &ContextHost::username),
      field("group", &ContextHost::group),
      field("tags", &ContextHost::tags, kNullAsEmpty),
      field("authMethod", &ContextHost::auth_method),
  };
};

// kind is the one member that is not optional, so a session without an id or title can still be
// represented.
template <>
struct RecordDescriptor<ActiveSession> {
  static constexpr std::string_view kName = "ActiveSession";
  static constexpr std::tuple kFields{
      field("sessionId", &ActiveSession::session_id),
      field("kind", &ActiveSession::kind),
      field("title", &ActiveSession::title),
  };
};

template <>
struct RecordDescriptor<ContextSelection> {
  static constexpr std::string_view kName = "ContextSelection";
  static constexpr std::tuple kFields{
      field("source", &ContextSelection::source),
      field("text", &ContextSelection::text),
  };
};

// host, session, selection and the entries of compareTargets are records described above, so a key
// changed there changes this request too. The members mode, userMessage and stream are neither
// optional nor marked with an option. compareTargets takes null as an empty list, for the same
// reason as the tags of a host.
template <>
struct RecordDescriptor<ChatRequest> {
  static constexpr std::string_view kName = "ChatRequest";
  static constexpr std::tuple kFields{
      field("mode", &ChatRequest::mode),
      field("userMessage", &ChatRequest::user_message),
      field("host", &ChatRequest::host),
      field("session", &ChatRequest::session),
      field("selection", &ChatRequest::selection),
      field("recentOutput", &ChatRequest::recent_output),
      field("provider", &ChatRequest::provider),
      field("model", &ChatRequest::model),
      field("generateKind", &ChatRequest::generate_kind),
      field("analyzeKind", &ChatRequest::analyze_kind),
      field("conversationId", &ChatRequest::conversation_id),
      field("planFollowUp", &ChatRequest::plan_follow_up),
      field("executedCommand", &ChatRequest::executed_command),
      field("compareKind", &ChatRequest::compare_kind),
      field("compareTargets", &ChatRequest::compare_targets, kNullAsEmpty),
      field("expandGroupId", &ChatRequest::expand_group_id),
      field("expandTag", &ChatRequest::expand_tag),
      field("includeHostNotes", &ChatRequest::include_host_notes),
      field("stream", &ChatRequest::stream),
      field("deployProfileId", &ChatRequest::deploy_profile_id, kByDefault),
  };
};

// The order of the entries counts as well as the keys, because a record may arrive as an array:
// {"planId":"p1","outcome":"edited","command":"ls"} corresponds to ["p1","edited","ls"]. The same
// list serves write_json below, so a changed key changes both the answer read and its echo.
template <>
struct RecordDescriptor<PlanDecision> {
  static constexpr std::string_view kName = "PlanDecision";
  static constexpr std::tuple kFields{
      field("planId", &PlanDecision::plan_id),
      field("outcome", &PlanDecision::outcome),
      field("command", &PlanDecision::command),
  };
};

// tags is an optional list, so a missing list stays distinct from an empty one. source is optional
// here but a plain string in MemoryNote, so a value has to be chosen before a note is built from
// this input.
template <>
struct RecordDescriptor<MemoryInput> {
  static constexpr std::string_view kName = "MemoryInput";
  static constexpr std::tuple kFields{
      field("scope", &MemoryInput::scope),
      field("scopeId", &MemoryInput::scope_id),
      field("title", &MemoryInput::title),
      field("body", &MemoryInput::body),
      field("tags", &MemoryInput::tags),
      field("source", &MemoryInput::source),
  };
};

// Unlike in MemoryInput, tags is a plain vector; kByDefault lets the key be left out, and the
// result is then the same as for an empty list.
template <>
struct RecordDescriptor<RunbookInput> {
  static constexpr std::string_view kName = "RunbookInput";
  static constexpr std::tuple kFields{
      field("title", &RunbookInput::title),
      field("body", &RunbookInput::body),
      field("tags", &RunbookInput::tags, kByDefault),
  };
};

// Compared with TimelineEvent this lacks id, redacted and createdAt, so the page cannot set those
// through this record.
template <>
struct RecordDescriptor<TimelineRecordInput> {
  static constexpr std::string_view kName = "TimelineRecordInput";
  static constexpr std::tuple kFields{
      field("sessionId", &TimelineRecordInput::session_id),
      field("eventType", &TimelineRecordInput::event_type),
      field("title", &TimelineRecordInput::title),
      field("detail", &TimelineRecordInput::detail),
      field("command", &TimelineRecordInput::command),
      field("hostLabel", &TimelineRecordInput::host_label),
      field("conversationId", &TimelineRecordInput::conversation_id),
      field("runId", &TimelineRecordInput::run_id),
  };
};

}  // namespace korvelt::records

namespace korvelt {

// These overloads must stay below the descriptors, since a specialization has to be declared
// before the first use that would instantiate it. They live in korvelt, the namespace of the
// records, where argument-dependent lookup finds them for an unqualified call. The status is
// handed on unchanged, and nothing here resets `out` first.
ReadStatus read_json(const nlohmann::json& value, AiSettingsUpdate& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, McpPlanExecuteInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, ContextHost& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, ActiveSession& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, ContextSelection& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, ChatRequest& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, PlanDecision& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, MemoryInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, RunbookInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, TimelineRecordInput& out) { return records::read_record(value, out); }

void write_json(json::JsonWriter& writer, const PlanDecision& decision) { records::write_record(writer, decision); }

}  // namespace korvelt
