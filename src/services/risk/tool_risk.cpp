#include "services/risk/tool_risk.h"

#include <algorithm>
#include <array>

namespace korvelt {

namespace {

constexpr std::array<std::string_view, 10> kReadVerbs{"get",    "list",     "read",  "fetch", "search",
                                                      "describe", "query", "show",  "view",  "inspect"};
constexpr std::array<std::string_view, 7> kMutatingVerbs{"delete", "remove", "write", "create",
                                                         "update", "deploy", "push"};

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

template <std::size_t N>
bool holds_any(const std::vector<std::string>& tokens, const std::array<std::string_view, N>& verbs) {
  return std::ranges::any_of(tokens, [&](const std::string& token) { return std::ranges::find(verbs, token) != verbs.end(); });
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
  const auto name_tokens = tool_name_tokens(name);
  const auto description_tokens = tool_name_tokens(description.value_or(""));
  // A mutating word anywhere wins: "delete_target" is not a read because of "get".
  if (holds_any(name_tokens, kMutatingVerbs) || holds_any(description_tokens, kMutatingVerbs)) {
    return {ToolRiskClass::kMutate, true};
  }
  if (holds_any(name_tokens, kReadVerbs)) return {ToolRiskClass::kRead, false};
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
