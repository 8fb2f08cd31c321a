#pragma once
// What the page sends to the assistant: its settings page, one chat exchange with the
// facts of the focused terminal, the answer to a proposed plan, an approved MCP tool call
// and the memory, runbook and timeline entries it records. Plain data, owned by the
// command that read it; every text is held exactly as sent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

struct AiSettingsUpdate {
  bool enabled = false;
  std::optional<std::string> default_provider;
  std::optional<std::string> default_model;
  bool local_only = false;
  bool preview_context = false;
  std::optional<std::string> redaction_mode;
  std::optional<bool> include_host_notes;
  std::optional<std::uint32_t> context_char_budget;
  std::optional<std::map<std::string, std::string>> mode_models;
  std::optional<std::string> openai_compatible_base_url;
  std::optional<std::string> openai_compatible_model;
};

struct McpPlanExecuteInput {
  std::string plan_id;
  std::string server_id;
  std::string tool_name;
  std::string arguments_json;  // JSON text, parsed by the command
};

// Facts of one saved host; every field but `tags` is optional.
struct ContextHost {
  std::optional<std::string> host_id;
  std::optional<std::string> label;
  std::optional<std::string> address;
  std::optional<std::uint16_t> port;
  std::optional<std::string> username;
  std::optional<std::string> group;
  std::vector<std::string> tags;
  std::optional<std::string> auth_method;  // a plain word, not AuthMethod
};

struct ActiveSession {
  std::optional<std::string> session_id;
  std::string kind;
  std::optional<std::string> title;
};

struct ContextSelection {
  std::string source;  // "selection", "scrollback" or "command_output"
  std::string text;
};

struct ChatRequest {
  std::string mode;
  std::string user_message;
  std::optional<ContextHost> host;
  std::optional<ActiveSession> session;
  std::optional<ContextSelection> selection;
  std::optional<std::string> recent_output;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> generate_kind;
  std::optional<std::string> analyze_kind;
  std::optional<std::string> conversation_id;
  std::optional<bool> plan_follow_up;
  std::optional<std::string> executed_command;
  std::optional<std::string> compare_kind;
  std::vector<ContextHost> compare_targets;
  std::optional<std::string> expand_group_id;
  std::optional<std::string> expand_tag;
  std::optional<bool> include_host_notes;
  bool stream = false;
  std::optional<std::string> deploy_profile_id;
};

// The user's answer to a proposed plan; also the reply that echoes it.
struct PlanDecision {
  std::string plan_id;
  std::string outcome;  // the page sends "approved", "rejected", "edited" or "copied"
  std::optional<std::string> command;
};

struct MemoryInput {
  std::string scope;
  std::optional<std::string> scope_id;
  std::optional<std::string> title;
  std::string body;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> source;
};

struct RunbookInput {
  std::string title;
  std::string body;
  std::vector<std::string> tags;
};

struct TimelineRecordInput {
  std::string session_id;
  std::string event_type;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> command;
  std::optional<std::string> host_label;
  std::optional<std::string> conversation_id;
  std::optional<std::string> run_id;
};

}  // namespace korvelt
