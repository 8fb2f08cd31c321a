#pragma once
// Toolkits: the manifest document a toolkit folder carries (what it may do and what it
// contributes), an installed toolkit as the page receives it, and one prompt a toolkit
// contributes. Plain data; the manifest's canonical text is its writer's output.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/enum_names.h"

namespace korvelt {

inline constexpr std::string_view kDefaultToolRiskClass = "read";

struct ToolkitPermissions {
  bool snippets = false;
  bool prompts = false;
  bool tools = false;
  bool network = false;
  bool mcp_recipes = false;
};

struct ToolkitSnippet {
  std::string id;
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::vector<std::string> tags;
};

struct ToolkitPrompt {
  std::string id;
  std::string label;
  std::string mode;
  std::string text;
};

struct ToolkitToolDecl {
  std::string id;
  std::string name;
  std::string description;
  std::string risk_class{kDefaultToolRiskClass};  // free text
};

struct ToolkitContributes {
  std::vector<ToolkitSnippet> snippets;
  std::vector<ToolkitPrompt> prompts;
  std::vector<ToolkitToolDecl> tools;
};

struct ToolkitManifest {
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  ToolkitPermissions permissions;
  ToolkitContributes contributes;
  std::optional<std::string> signature;
};

enum class ToolkitSignatureStatus { kUnsigned, kPresentUnverified, kVerified };

template <>
struct EnumNames<ToolkitSignatureStatus> {
  static constexpr std::array<std::string_view, 3> kNames{"unsigned", "present_unverified", "verified"};
};

struct InstalledToolkit {
  std::string id;
  std::string manifest_id;
  std::string name;
  std::string version;
  std::string source_path;
  ToolkitPermissions permissions;
  ToolkitContributes contributes;
  std::vector<std::string> snippet_ids;
  bool enabled = true;
  std::optional<std::string> signature;
  ToolkitSignatureStatus signature_status = ToolkitSignatureStatus::kUnsigned;
  std::int64_t loaded_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct ToolkitPromptEntry {
  std::string toolkit_id;  // the manifest id of the contributing toolkit
  std::string prompt_id;
  std::string label;
  std::string text;
};

}  // namespace korvelt
