#pragma once
// What one assistant run sends to the page: its result (also the "ai:done" payload) with
// the plan cards and proposals cut from the reply, the "ai:stream" and "ai:error"
// payloads, and the tool and provider descriptions the page lists. Plain data, written
// only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/enum_names.h"

namespace korvelt {

enum class ToolRiskClass { kRead, kExecute, kMutate, kDestructive, kExternalNetwork };

template <>
struct EnumNames<ToolRiskClass> {
  static constexpr std::array<std::string_view, 5> kNames{"read", "execute", "mutate", "destructive",
                                                          "external_network"};
};

struct PlanTarget {
  std::string kind;  // "ssh" or "local" for shell plans, "mcp" for tool calls
  std::optional<std::string> session_id;
  std::optional<std::string> host_label;
  std::optional<std::string> address;
};

struct PlanAction {
  std::string id;
  std::string command;
  std::string summary;
  ToolRiskClass risk = ToolRiskClass::kExecute;
  std::vector<std::string> reasons;
};

struct PlanTargetHost {
  std::optional<std::string> host_id;
  std::optional<std::string> host_label;
  std::optional<std::string> address;
};

// One plan card: a command, or one MCP tool call, that runs only once the user approves.
struct AiPlan {
  std::string id;
  std::string conversation_id;
  std::string run_id;
  std::string title;
  PlanTarget target;
  PlanAction action;
  std::int64_t created_at = 0;
  std::uint32_t step_index = 1;
  std::uint32_t step_count = 1;
  std::string plan_group_id;
  std::vector<PlanTargetHost> target_hosts;
  std::string plan_kind;  // "shell" or "mcp"
  std::optional<std::string> mcp_server_id;
  std::optional<std::string> mcp_tool_name;
  std::optional<std::string> mcp_arguments_json;  // JSON text, written as a string
};

struct MemoryProposal {
  std::string id;
  std::optional<std::string> title;
  std::string body;
  std::string scope;
  std::optional<std::string> scope_id;
};

struct SnippetProposal {
  std::string name;
  std::string command;
  std::optional<std::string> description;
};

struct ChatResult {
  std::string run_id;
  std::string conversation_id;
  std::string assistant_text;
  std::vector<AiPlan> plans;
  std::string provider;
  std::string model;
  std::vector<MemoryProposal> memory_proposals;
  std::optional<SnippetProposal> snippet_proposal;
};

// "ai:stream"
struct AiStreamDelta {
  std::string run_id;
  std::string conversation_id;
  std::string delta;
};

// "ai:error"
struct AiErrorEvent {
  std::string run_id;
  std::string conversation_id;
  std::string message;
};

struct AiToolInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string risk_class;  // a ToolRiskClass word, carried as text
  bool requires_approval = false;
};

struct AiProviderInfo {
  std::string id;
  std::string label;
  bool needs_api_key = false;
  std::string default_model;
  std::vector<std::string> models;
};

}  // namespace korvelt
