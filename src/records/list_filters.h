#pragma once
// The small filters that services apply to lists of records: each keeps the input order,
// takes its list by value and returns what passes. Text tests are exact and case-sensitive
// unless said otherwise. Pure functions; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_library_records.h"
#include "records/inventory_records.h"
#include "records/mcp_records.h"
#include "records/port_forward_records.h"
#include "records/provider_documents.h"

namespace korvelt {

// The rules a session starts by itself.
std::vector<PortForwardRule> enabled_port_forward_rules(std::vector<PortForwardRule> rules);

// The tools the assistant may be offered.
std::vector<McpToolInfo> keep_allowed_mcp_tools(std::vector<McpToolInfo> tools);

// The first group whose id equals `id` byte for byte.
std::optional<Group> find_group_by_id(std::vector<Group> groups, std::string_view id);

// The first `limit` entries whose action contains "plan_".
std::vector<AiAuditEntry> take_plan_audit_entries(std::vector<AiAuditEntry> entries, std::size_t limit);

// The first `limit` entries whose action contains "plan_execute", "plan_approve" or "chat".
std::vector<AiAuditEntry> take_plan_and_chat_audit_entries(std::vector<AiAuditEntry> entries, std::size_t limit);

// The first `limit` runbooks whose lower-cased title, else body, else one tag contains
// `query`. The query is used as given: the caller lower-cases and trims it.
std::vector<Runbook> find_matching_runbooks(std::vector<Runbook> runbooks, std::string_view query, std::size_t limit);

// The model ids that begin with "claude".
std::vector<std::string> filter_claude_model_ids(std::vector<std::string> ids);

// The messages whose role is "assistant".
std::vector<AiMessage> assistant_messages_only(std::vector<AiMessage> messages);

// A conversation's history as the messages of a provider request: role and content.
std::vector<ChatMessage> chat_messages_from_history(const std::vector<AiMessage>& history);

}  // namespace korvelt
