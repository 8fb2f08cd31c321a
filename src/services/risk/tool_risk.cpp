#include "services/risk/tool_risk.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace korvelt {

namespace {

constexpr std::array<std::string_view, 10> kReadVerbs{"get",    "list",     "read",  "fetch", "search",
                                                      "describe", "query", "show",  "view",  "inspect"};

// Words of action that change something where the tool runs, in a name or (inflected) in a
// description: any of them needs the user's approval, whatever else the tool says.
constexpr std::string_view kMutatingWords[] = {
    "delete", "remove", "write", "create", "update", "deploy", "push", "purge", "drop", "kill",
    "set", "reset", "stop", "start", "restart", "replace", "execute", "exec", "run", "rerun",
    "eval", "spawn", "launch", "trigger", "invoke", "call", "insert", "upsert", "modify", "edit",
    "patch", "put", "move", "rename", "copy", "overwrite", "append", "add", "change", "apply",
    "install", "uninstall", "upgrade", "downgrade", "migrate", "commit", "merge", "rebase", "revert", "rollback",
    "restore", "destroy", "terminate", "shutdown", "reboot", "truncate", "wipe", "erase", "clear", "flush",
    "prune", "clean", "format", "enable", "disable", "grant", "revoke", "lock", "unlock", "close",
    "reopen", "cancel", "approve", "reject", "assign", "unassign", "save", "import", "sync", "scale",
    "submit", "transfer", "unlink", "ban", "unban", "kick", "unblock", "mute", "unmute", "suspend",
    "resume", "pause", "unpause", "mark", "unmark", "subscribe", "unsubscribe", "archive", "unarchive", "dismiss",
    "resolve", "unpin", "unstar", "follow", "unfollow", "vote", "fork", "promote", "demote", "rotate",
    "renew", "regenerate", "refresh", "reload", "rebuild", "compile", "enqueue", "retry", "abort", "halt",
    "attach", "detach", "mount", "unmount", "provision", "deprovision", "allocate", "evict", "expire", "invalidate",
    "discard", "disconnect", "register", "unregister", "authorize", "login", "logout", "toggle", "click", "fill",
    "press", "navigate", "pay", "buy", "purchase", "reserve", "squash", "bump", "nuke", "forget"};

// Words of action that reach other people or systems.
constexpr std::string_view kOutboundWords[] = {
    "send", "post", "publish", "notify", "upload", "forward", "reply", "invite", "share", "broadcast"};

// A word after one of these is a verb of its own: "get_and_frobnicate" does two things.
constexpr std::array<std::string_view, 4> kConjunctions{"and", "then", "or", "plus"};

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_word_char(char c) { return is_upper(c) || is_lower(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// "getItems" and "HTTPGet" start a new word at the upper-case letter.
bool starts_camel_word(std::string_view text, std::size_t i) {
  if (i == 0 || !is_upper(text[i])) return false;
  if (is_lower(text[i - 1])) return true;
  return is_upper(text[i - 1]) && i + 1 < text.size() && is_lower(text[i + 1]);
}

bool among(std::string_view word, const auto& words) { return std::ranges::find(words, word) != std::end(words); }

enum class Action { kNone, kOutbound, kMutating };

Action action_of(std::string_view word) {
  if (among(word, kMutatingWords)) return Action::kMutating;
  if (among(word, kOutboundWords)) return Action::kOutbound;
  return Action::kNone;
}

// Prose inflects its verbs: "Deletes", "deleted", "deleting", "dropped" are base forms.
Action prose_action_of(const std::string& word) {
  std::vector<std::string> forms{word};
  const auto add_without = [&](std::string_view suffix, std::string_view ending = "") {
    if (word.size() <= suffix.size() + 2 || !word.ends_with(suffix)) return;
    std::string stem = word.substr(0, word.size() - suffix.size());
    if (ending.empty() && stem.size() > 2 && stem.back() == stem[stem.size() - 2]) forms.push_back(stem.substr(0, stem.size() - 1));
    forms.push_back(stem + std::string(ending));
  };
  for (const std::string_view suffix : {"s", "es", "d", "ed", "ing"}) add_without(suffix);
  add_without("ing", "e");
  Action found = Action::kNone;
  for (const auto& form : forms) found = std::max(found, action_of(form));
  return found;
}

// Read-only by its name: it begins with a read verb and every word in a verb's place (after
// a conjunction) reads too. Words of action are judged apart, anywhere in the name.
bool reads_by_name(const std::vector<std::string>& words) {
  if (words.empty() || !among(words.front(), kReadVerbs)) return false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const bool verb_place = among(words[i - 1], kConjunctions);
    if (verb_place && !among(words[i], kReadVerbs) && !among(words[i], kConjunctions)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> tool_name_tokens(std::string_view name) {
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!is_word_char(c) || starts_camel_word(name, i)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    }
    if (is_word_char(c)) current.push_back(lower(c));
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

ToolClassification classify_tool_verb(std::string_view name, std::optional<std::string_view> description) {
  const auto words = tool_name_tokens(name);
  Action action = Action::kNone;
  for (const auto& word : words) action = std::max(action, action_of(word));
  for (const auto& word : tool_name_tokens(description.value_or(""))) action = std::max(action, prose_action_of(word));
  if (action == Action::kMutating) return {ToolRiskClass::kMutate, true};
  if (action == Action::kOutbound) return {ToolRiskClass::kExternalNetwork, true};
  if (reads_by_name(words)) return {ToolRiskClass::kRead, false};
  return {ToolRiskClass::kExternalNetwork, true};
}

std::optional<QualifiedToolName> parse_qualified_tool_name(std::string_view name) {
  constexpr std::string_view kPrefix = "mcp_";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const auto rest = name.substr(kPrefix.size());
  const auto split = rest.find("__");
  if (split == std::string_view::npos || split == 0 || split + 2 == rest.size()) return std::nullopt;
  return QualifiedToolName{std::string(rest.substr(0, split)), std::string(rest.substr(split + 2))};
}

std::string qualified_tool_name(std::string_view server_id, std::string_view tool_name) {
  return "mcp_" + std::string(server_id) + "__" + std::string(tool_name);
}

}  // namespace korvelt
