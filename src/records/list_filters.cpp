/*
 * Selects records from lists through two helpers: keep_all filters a whole list in place, and
 * keep_first builds a new list and stops at a limit. The public functions mostly supply just the
 * test, and move their by-value list into the helper so that records are not copied. Lookup by id
 * and the conversion of a chat history have loops of their own.
 */
#include "records/list_filters.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace korvelt {

namespace {

// The limit is tested before each item, so a limit of 0 returns an empty list and nothing after
// the last kept item is examined. The test sees the item before it is moved from.
template <typename T, typename Keep>
std::vector<T> keep_first(std::vector<T> items, std::size_t limit, Keep keep) {
  std::vector<T> kept;
  for (auto& item : items) {
    if (kept.size() >= limit) break;
    if (keep(item)) kept.push_back(std::move(item));
  }
  return kept;
}

template <typename T, typename Keep>
std::vector<T> keep_all(std::vector<T> items, Keep keep) {
  // erase_if removes what its predicate accepts, hence the negation; survivors keep their order.
  std::erase_if(items, [&](const T& item) { return !keep(item); });
  return items;
}

// Only the record's text is lower-cased, so the query "Deploy" misses the title "Deploy", which is
// compared as "deploy". An empty query matches every runbook.
bool runbook_matches(const Runbook& runbook, std::string_view query) {
  if (unicode_lower(runbook.title).contains(query) || unicode_lower(runbook.body).contains(query)) return true;
  return std::any_of(runbook.tags.begin(), runbook.tags.end(),
                     [&](const std::string& tag) { return unicode_lower(tag).contains(query); });
}

}  // namespace

std::vector<PortForwardRule> enabled_port_forward_rules(std::vector<PortForwardRule> rules) {
  return keep_all(std::move(rules), [](const PortForwardRule& rule) { return rule.enabled; });
}

std::vector<McpToolInfo> keep_allowed_mcp_tools(std::vector<McpToolInfo> tools) {
  return keep_all(std::move(tools), [](const McpToolInfo& tool) { return tool.allowed; });
}

std::optional<Group> find_group_by_id(std::vector<Group> groups, std::string_view id) {
  for (auto& group : groups) {
    // The list belongs to this function, so the group can be moved out; returning it plainly would
    // copy it into the optional.
    if (group.id == id) return std::move(group);
  }
  return std::nullopt;
}

std::vector<AiAuditEntry> take_plan_audit_entries(std::vector<AiAuditEntry> entries, std::size_t limit) {
  return keep_first(std::move(entries), limit, [](const AiAuditEntry& entry) { return entry.action.contains("plan_"); });
}

std::vector<AiAuditEntry> take_plan_and_chat_audit_entries(std::vector<AiAuditEntry> entries, std::size_t limit) {
  return keep_first(std::move(entries), limit, [](const AiAuditEntry& entry) {
    // Narrower than the "plan_" test above: "plan_create" passes there but not here.
    return entry.action.contains("plan_execute") || entry.action.contains("plan_approve") ||
           entry.action.contains("chat");
  });
}

std::vector<Runbook> find_matching_runbooks(std::vector<Runbook> runbooks, std::string_view query, std::size_t limit) {
  return keep_first(std::move(runbooks), limit, [&](const Runbook& runbook) { return runbook_matches(runbook, query); });
}

std::vector<std::string> filter_claude_model_ids(std::vector<std::string> ids) {
  // Tests the beginning only: "claude-x" stays, while "Claude-x" and "my-claude" are dropped.
  return keep_all(std::move(ids), [](const std::string& id) { return id.starts_with("claude"); });
}

std::vector<AiMessage> assistant_messages_only(std::vector<AiMessage> messages) {
  return keep_all(std::move(messages), [](const AiMessage& message) { return message.role == "assistant"; });
}

std::vector<ChatMessage> chat_messages_from_history(const std::vector<AiMessage>& history) {
  std::vector<ChatMessage> messages;
  messages.reserve(history.size());
  // Copies the text, as the history is only borrowed. The braces fill ChatMessage by position, so
  // role must come before content.
  for (const auto& message : history) messages.push_back({message.role, message.content});
  return messages;
}

}  // namespace korvelt
