/*
 * Writes what an assistant run produces as JSON: chat results, plans and proposals, streamed
 * pieces, errors, and the lists of tools and providers. Each record has a descriptor that pairs
 * JSON keys with members, and a write_json overload passes it to records::write_record, which
 * works from that list. Data flows one way here: the reader header is not included and no read
 * function is defined. Answers to a plan come back in other records, PlanDecision and
 * McpPlanExecuteInput.
 */
#include "records/ai_run_record_writers.h"

#include "records/json/record_writer.h"

namespace korvelt::records {

// Shares hostLabel and address with PlanTargetHost below, but identifies a session where that one
// identifies a host. A change to either shared key belongs in both.
template <>
struct RecordDescriptor<PlanTarget> {
  static constexpr std::string_view kName = "PlanTarget";
  static constexpr std::tuple kFields{
      field("kind", &PlanTarget::kind),
      field("sessionId", &PlanTarget::session_id),
      field("hostLabel", &PlanTarget::host_label),
      field("address", &PlanTarget::address),
  };
};

// risk and reasons travel next to the command as separate values; nothing here derives one from
// another, so they must be settled before writing. A PlanDecision carries its own command, which
// need not equal this one.
template <>
struct RecordDescriptor<PlanAction> {
  static constexpr std::string_view kName = "PlanAction";
  static constexpr std::tuple kFields{
      field("id", &PlanAction::id),
      field("command", &PlanAction::command),
      field("summary", &PlanAction::summary),
      field("risk", &PlanAction::risk),
      field("reasons", &PlanAction::reasons),
  };
};

template <>
struct RecordDescriptor<PlanTargetHost> {
  static constexpr std::string_view kName = "PlanTargetHost";
  static constexpr std::tuple kFields{
      field("hostId", &PlanTargetHost::host_id),
      field("hostLabel", &PlanTargetHost::host_label),
      field("address", &PlanTargetHost::address),
  };
};

// target and targetHosts are separate keys, and neither is worked out from the other here. The id
// is what comes back as planId in PlanDecision and McpPlanExecuteInput, so a plan with id "p1" is
// answered with "planId":"p1". The last three keys return without their mcp prefix, as serverId,
// toolName and argumentsJson.
template <>
struct RecordDescriptor<AiPlan> {
  static constexpr std::string_view kName = "AiPlan";
  // None of these entries has an option such as kByDefault or defaults_to; those set what a reader
  // does with absent keys, and this list serves the writer.
  static constexpr std::tuple kFields{
      field("id", &AiPlan::id),
      field("conversationId", &AiPlan::conversation_id),
      field("runId", &AiPlan::run_id),
      field("title", &AiPlan::title),
      field("target", &AiPlan::target),
      field("action", &AiPlan::action),
      field("createdAt", &AiPlan::created_at),
      field("stepIndex", &AiPlan::step_index),
      field("stepCount", &AiPlan::step_count),
      field("planGroupId", &AiPlan::plan_group_id),
      field("targetHosts", &AiPlan::target_hosts),
      field("planKind", &AiPlan::plan_kind),
      field("mcpServerId", &AiPlan::mcp_server_id),
      field("mcpToolName", &AiPlan::mcp_tool_name),
      field("mcpArgumentsJson", &AiPlan::mcp_arguments_json),
  };
};

// MemoryInput accepts the same title, body, scope and scopeId but not the id, and also has tags
// and source. Both of those are optional there, so a proposal can be turned into an input without
// inventing them.
template <>
struct RecordDescriptor<MemoryProposal> {
  static constexpr std::string_view kName = "MemoryProposal";
  static constexpr std::tuple kFields{
      field("id", &MemoryProposal::id),
      field("title", &MemoryProposal::title),
      field("body", &MemoryProposal::body),
      field("scope", &MemoryProposal::scope),
      field("scopeId", &MemoryProposal::scope_id),
  };
};

// Has no id, unlike a memory proposal, so a receiver has to refer to it through the chat result
// that holds it.
template <>
struct RecordDescriptor<SnippetProposal> {
  static constexpr std::string_view kName = "SnippetProposal";
  static constexpr std::tuple kFields{
      field("name", &SnippetProposal::name),
      field("command", &SnippetProposal::command),
      field("description", &SnippetProposal::description),
  };
};

// plans, memoryProposals and snippetProposal are written under their own keys beside the text, so
// the page need not search assistantText for them. Key changes in the nested records' descriptors
// show up in this reply as well.
template <>
struct RecordDescriptor<ChatResult> {
  static constexpr std::string_view kName = "ChatResult";
  static constexpr std::tuple kFields{
      field("runId", &ChatResult::run_id),
      field("conversationId", &ChatResult::conversation_id),
      field("assistantText", &ChatResult::assistant_text),
      field("plans", &ChatResult::plans),
      field("provider", &ChatResult::provider),
      field("model", &ChatResult::model),
      field("memoryProposals", &ChatResult::memory_proposals),
      field("snippetProposal", &ChatResult::snippet_proposal),
  };
};

// runId and conversationId are spelled as in ChatResult, which lets a receiver match a piece to
// its run. The record has no sequence number, so a receiver that joins the pieces depends on their
// order of arrival.
template <>
struct RecordDescriptor<AiStreamDelta> {
  static constexpr std::string_view kName = "AiStreamDelta";
  static constexpr std::tuple kFields{
      field("runId", &AiStreamDelta::run_id),
      field("conversationId", &AiStreamDelta::conversation_id),
      field("delta", &AiStreamDelta::delta),
  };
};

// Differs from a stream delta in its third key alone, message instead of delta. The object does
// not name its own kind, so keep the two keys distinct.
template <>
struct RecordDescriptor<AiErrorEvent> {
  static constexpr std::string_view kName = "AiErrorEvent";
  static constexpr std::tuple kFields{
      field("runId", &AiErrorEvent::run_id),
      field("conversationId", &AiErrorEvent::conversation_id),
      field("message", &AiErrorEvent::message),
  };
};

// requiresApproval is sent as its own value and is not computed from riskClass here, so whoever
// fills the record must keep the two consistent.
template <>
struct RecordDescriptor<AiToolInfo> {
  static constexpr std::string_view kName = "AiToolInfo";
  static constexpr std::tuple kFields{
      field("id", &AiToolInfo::id),
      field("name", &AiToolInfo::name),
      field("description", &AiToolInfo::description),
      field("riskClass", &AiToolInfo::risk_class),
      field("requiresApproval", &AiToolInfo::requires_approval),
  };
};

// needsApiKey says whether a key is needed; the key itself has no field. Nothing here checks that
// defaultModel appears in models.
template <>
struct RecordDescriptor<AiProviderInfo> {
  static constexpr std::string_view kName = "AiProviderInfo";
  static constexpr std::tuple kFields{
      field("id", &AiProviderInfo::id),
      field("label", &AiProviderInfo::label),
      field("needsApiKey", &AiProviderInfo::needs_api_key),
      field("defaultModel", &AiProviderInfo::default_model),
      field("models", &AiProviderInfo::models),
  };
};

}  // namespace korvelt::records

namespace korvelt {

// These must follow the descriptors, because a specialization has to be declared before the use
// that instantiates it. A new record needs a descriptor above, an overload here and its
// declaration in the header; other files cannot see the descriptors and depend on these functions.
void write_json(json::JsonWriter& writer, const PlanTarget& target) { records::write_record(writer, target); }
void write_json(json::JsonWriter& writer, const PlanAction& action) { records::write_record(writer, action); }
void write_json(json::JsonWriter& writer, const PlanTargetHost& host) { records::write_record(writer, host); }
void write_json(json::JsonWriter& writer, const AiPlan& plan) { records::write_record(writer, plan); }
void write_json(json::JsonWriter& writer, const MemoryProposal& proposal) { records::write_record(writer, proposal); }
void write_json(json::JsonWriter& writer, const SnippetProposal& proposal) { records::write_record(writer, proposal); }
void write_json(json::JsonWriter& writer, const ChatResult& result) { records::write_record(writer, result); }
void write_json(json::JsonWriter& writer, const AiStreamDelta& delta) { records::write_record(writer, delta); }
void write_json(json::JsonWriter& writer, const AiErrorEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const AiToolInfo& tool) { records::write_record(writer, tool); }
void write_json(json::JsonWriter& writer, const AiProviderInfo& provider) { records::write_record(writer, provider); }

}  // namespace korvelt
