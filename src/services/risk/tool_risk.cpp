#include "services/risk/tool_risk.h"

#include <algorithm>
#include <iterator>

#include "services/risk/tool_words.h"

namespace korvelt {

namespace {

using tool_words::Act;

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

Act name_act(const std::vector<std::string>& words) {
  Act found = Act::kNone;
  for (const auto& word : words) found = std::max(found, tool_words::act_of(word, true));
  return found;
}

// A participle before a thing, or after "last", says what the thing is ("last modified
// time", "deleted files"), not what the tool does.
bool describes_a_thing(const std::vector<std::string>& words, std::size_t i) {
  if (!words[i].ends_with("ed") || tool_words::act_as_written(words[i]) != Act::kNone) return false;
  if (i > 0 && words[i - 1] == "last") return true;
  return i + 1 < words.size() && tool_words::is_noun(words[i + 1]);
}

// Every act the prose names, inflected or not, except one it negates ("won't stop").
Act prose_act(const std::vector<std::string>& words) {
  Act found = Act::kNone;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Act act = tool_words::act_of(words[i], false);
    if (act == Act::kNone || tool_words::is_negated(words, i) || describes_a_thing(words, i)) continue;
    found = std::max(found, act);
  }
  return found;
}

// A word of a name the rule knows as reading: a read verb or a thing.
bool known_as_reading(std::string_view word) {
  return tool_words::is_read_verb(word) || tool_words::is_prose_read_verb(word) || tool_words::is_thing(word);
}

// A read verb, then things; after "and"/"then"/"or"/"plus" a read verb again.
bool reads_by_name(const std::vector<std::string>& words) {
  if (words.empty() || !tool_words::is_read_verb(words.front())) return false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (tool_words::is_conjunction(words[i])) continue;
    if (tool_words::is_conjunction(words[i - 1]) ? !tool_words::is_read_verb(words[i])
                                                 : !tool_words::is_read_verb(words[i]) && !tool_words::is_thing(words[i])) {
      return false;
    }
  }
  return true;
}

// A name of things whose description begins by saying it reads ("directory_tree": "Get a
// recursive tree view…", "open_nodes": "Open specific nodes…").
bool reads_by_description(const std::vector<std::string>& name, const std::vector<std::string>& description) {
  if (name.empty() || description.empty() || !tool_words::is_prose_read_verb(description.front())) return false;
  return std::ranges::all_of(name, [](const std::string& word) {
    return known_as_reading(word) || tool_words::is_conjunction(word);
  });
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

bool tool_name_acts(std::string_view name) { return name_act(tool_name_tokens(name)) != Act::kNone; }

ToolClassification classify_tool_risk(std::string_view name, std::optional<std::string_view> description) {
  const auto words = tool_name_tokens(name);
  const auto prose = tool_name_tokens(description.value_or(""));
  const Act act = std::max(name_act(words), prose_act(prose));
  if (act == Act::kMutating) return {ToolRiskClass::kMutate, true};
  if (act == Act::kOutbound) return {ToolRiskClass::kExternalNetwork, true};
  if (reads_by_name(words) || reads_by_description(words, prose)) return {ToolRiskClass::kRead, false};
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
