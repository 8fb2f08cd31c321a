#pragma once
// The assistant's library as the page receives it: its settings with the configuration
// document kept in the settings row, conversations and messages, the audit trail, session
// timelines, memory notes, runbooks, documentation hits and incident reports. Plain data;
// timestamps are whole seconds since the Unix epoch.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

inline constexpr std::uint32_t kDefaultContextCharBudget = 16000;
inline constexpr const char* kDefaultCompatibleModel = "local";

// The document in the `config` column of the settings row; every member has a default.
struct AiSettingsConfig {
  std::map<std::string, std::vector<std::string>> provider_models;
  bool include_host_notes = false;
  std::uint32_t context_char_budget = kDefaultContextCharBudget;
  std::map<std::string, std::string> mode_models;
  std::string openai_compatible_base_url;
  std::string openai_compatible_model = kDefaultCompatibleModel;
  bool auto_continue_after_plan = true;
};

struct AiSettings {
  std::string id = "default";
  bool enabled = false;
  std::optional<std::string> default_provider;
  std::optional<std::string> default_model;
  bool local_only = false;
  bool preview_context = true;
  std::string redaction_mode = "strict";
  AiSettingsConfig config;
  std::int64_t updated_at = 0;
};

struct AiConversation {
  std::string id;
  std::string title;
  std::string mode;
  std::optional<std::string> host_id;
  std::optional<std::string> session_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool pinned = false;
};

struct AiMessage {
  std::string id;
  std::string role;  // "user", "assistant", "system" or "plan"
  std::string content;
  bool redacted = false;
  std::int64_t created_at = 0;
};

// One thread with every message, oldest first.
struct ConversationDetail {
  AiConversation conversation;
  std::vector<AiMessage> messages;
};

struct AiAuditEntry {
  std::string id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> run_id;
  std::optional<std::string> plan_id;
  std::string action;
  std::optional<std::string> target_kind;
  std::optional<std::string> target_label;
  std::optional<std::string> command;
  std::string result_status;
  std::int64_t created_at = 0;
};

struct TimelineEvent {
  std::string id;
  std::string session_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> run_id;
  std::string event_type;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> command;
  std::optional<std::string> host_label;
  bool redacted = false;
  std::int64_t created_at = 0;
};

struct MemoryNote {
  std::string id;
  std::string scope;
  std::optional<std::string> scope_id;
  std::optional<std::string> title;
  std::string body;
  std::vector<std::string> tags;
  std::string source;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_used_at;
};

struct Runbook {
  std::string id;
  std::string title;
  std::string body;
  std::vector<std::string> tags;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct DocsSearchHit {
  std::string path;
  std::string title;
  std::string snippet;
  std::uint32_t score = 0;
};

struct IncidentReport {
  std::string title;
  std::string markdown;
  std::int64_t generated_at = 0;
  std::uint64_t event_count = 0;
};

}  // namespace korvelt
