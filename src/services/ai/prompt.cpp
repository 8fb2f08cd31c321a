/*
 * Renders the text a model receives from an assembled chat context. Optional sections are appended
 * only when their part of the context is present, and the user's message is written last, behind a
 * marker. Once tools have run, their results are formatted into one block and spliced in ahead of
 * that marker, so the question stays at the end. The built-in read tools take their answers from
 * the same context and open no connection.
 */
#include "services/ai/prompt.h"

#include "base/text.h"
#include "base/utf8.h"
#include "services/ai/compare.h"
#include "services/ai/memory/context_memory.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kFence = "```\n";
// Written by render_prompt and searched for by insert_tool_results, so the two must agree on this
// exact text, line feeds included.
constexpr std::string_view kUserQuestion = "\nUser question:\n";
constexpr std::size_t kConversationMessages = 8;
constexpr std::size_t kConversationCharacters = 1500;

// A line feed is added before the closing fence whatever the body ends with, so a body of "ls\n"
// leaves one blank line inside the fence.
std::string fenced(std::string_view body) { return std::string(kFence) + std::string(body) + "\n" + std::string(kFence); }

std::string host_lines(const ContextHost& host) {
  std::string out = "Host: " + host.label.value_or("(unnamed)") + " <" + host.address.value_or("?") + "> port " +
                    std::to_string(host.port.value_or(22)) + "\n";
  if (host.group) out += "Group: " + *host.group + "\n";
  if (!host.tags.empty()) out += "Tags: " + join_texts(host.tags, ", ") + "\n";
  return out;
}

std::string compare_lines(const AiContext& context) {
  std::string out = "\nCompare targets:\n";
  if (context.host) out += format_host_block("Host A (session/active)", *context.host) + "\n";
  // Index 0 becomes 'B' because 'A' stands for the session's own host; index 2 becomes 'D'.
  const auto letter = [](std::size_t i) { return std::string(1, static_cast<char>('B' + i)); };
  for (std::size_t i = 0; i < context.compare_targets.size(); ++i) {
    out += format_host_block("Host " + letter(i) + " (compare)", context.compare_targets[i]) + "\n";
  }
  // The diffs are all taken against Host A, so without a session host the section ends after the
  // target blocks.
  if (!context.host) return out;
  out += "Metadata diffs (Host A vs each compare target):\n";
  for (std::size_t i = 0; i < context.compare_targets.size(); ++i) {
    out += "vs Host " + letter(i) + ":\n";
    for (const auto& diff : host_metadata_diffs(*context.host, context.compare_targets[i])) out += "- " + diff + "\n";
  }
  return out;
}

std::string terminal_lines(const AiContext& context) {
  std::string out;
  const std::string recent =
      context.recent_output ? " \nRecent output (truncated):\n" + fenced(*context.recent_output) : std::string();
  if (context.selection) {
    out += "\n" + context.selection->source + ":\n" + fenced(context.selection->text);
    // When the selection is exactly the recent output, the text is already in the prompt and is
    // not sent twice.
    if (context.recent_output && *context.recent_output != context.selection->text) out += recent;
  } else {
    out += recent;
  }
  return out;
}

std::string conversation_lines(const AiContext& context) {
  std::string out = "\nConversation thread (recent, truncated):\n";
  const auto& messages = context.conversation;
  // With 11 messages the loop starts at index 3 and keeps the last 8. The size comparison also
  // keeps the unsigned subtraction from wrapping on a short thread.
  const std::size_t first = messages.size() > kConversationMessages ? messages.size() - kConversationMessages : 0;
  for (std::size_t i = first; i < messages.size(); ++i) {
    const auto& [role, content] = messages[i];
    // substr counts bytes while the limit counts characters, so the limit is converted first;
    // passing 1500 directly could split a multi-byte character.
    out += role + ": " + content.substr(0, utf8_prefix_bytes(content, kConversationCharacters)) + "\n";
  }
  return out;
}

// One key=value line per field the host has. The first line is always present, with placeholders
// for a missing label or address and port 22, the SSH default, for a missing port.
std::string host_metadata_tool(const ContextHost& host) {
  std::vector<std::string> lines{"label=" + host.label.value_or("(unnamed)") + " address=" + host.address.value_or("?") +
                                 " port=" + std::to_string(host.port.value_or(22))};
  if (host.username) lines.push_back("username=" + *host.username);
  if (host.group) lines.push_back("group=" + *host.group);
  if (!host.tags.empty()) lines.push_back("tags=" + join_texts(host.tags, ","));
  if (host.auth_method) lines.push_back("auth_method=" + *host.auth_method);
  return join_texts(lines, "\n");
}

}  // namespace

std::string render_prompt(const AiContext& context) {
  std::string out = "Mode: " + context.mode + "\n";
  if (context.host) out += host_lines(*context.host);
  if (context.session) out += "Session: kind=" + context.session->kind + " title=" + context.session->title.value_or("?") + "\n";
  if (!context.compare_targets.empty()) out += compare_lines(context);
  if (context.host_notes) out += "Host notes:\n" + *context.host_notes + "\n";
  // The deploy-mode prompts tell the model to read this block.
  if (context.deploy_text) out += "\n" + *context.deploy_text + (context.deploy_text->ends_with('\n') ? "" : "\n");
  if (!context.memory.empty()) {
    out += "\nInfrastructure memory:\n";
    for (const auto& note : context.memory) out += "- [" + note.title.value_or("Memory") + "] " + trim_text(note.body) + "\n";
  }
  if (!context.recent_commands.empty()) {
    out += "\nRecent commands (heuristic):\n";
    for (const auto& command : context.recent_commands) out += "- " + command + "\n";
  }
  if (context.error_block) out += "\nLikely error block:\n" + fenced(*context.error_block);
  out += terminal_lines(context);
  if (!context.conversation.empty()) out += conversation_lines(context);
  out += std::string(kUserQuestion) + context.user_message;
  return out;
}

std::optional<std::string> run_context_tool(AiToolId tool, const AiContext& context) {
  switch (tool) {
    case AiToolId::kTerminalReadScrollback:
      // Without recent output the error block stands in; if that is absent too, the result is
      // empty.
      return context.recent_output ? context.recent_output : context.error_block;
    case AiToolId::kTerminalReadSelection:
      if (!context.selection) return std::nullopt;
      return context.selection->text;
    case AiToolId::kHostReadMetadata:
      if (!context.host) return std::nullopt;
      return host_metadata_tool(*context.host);
    case AiToolId::kMemorySearch:
      if (context.memory.empty()) return std::nullopt;
      return format_memory_lines(context.memory);
    case AiToolId::kTerminalExecuteCommand:
    case AiToolId::kLogReadTail:
      return std::nullopt;
  }
  // Reached only for a value that matches no case above. The switch has no default, so a compiler
  // can warn when a new tool id is not handled.
  return std::nullopt;
}

std::string format_tool_results(const std::vector<ToolResult>& results) {
  // An empty text makes insert_tool_results return the prompt unchanged, so the heading never
  // appears without results.
  if (results.empty()) return {};
  std::string out = "\nTool results (auto, read-only):\n";
  for (const auto& result : results) out += "\n[" + result.name + "]\n" + trim_text(result.output) + "\n";
  return out;
}

std::string insert_tool_results(std::string prompt, const std::string& tool_results_text) {
  if (tool_results_text.empty()) return prompt;
  // Searching from the end passes over copies of the marker in earlier sections, such as quoted
  // conversation or terminal output.
  const auto at = prompt.rfind(kUserQuestion);
  // A prompt without the marker still gets the results, at its end.
  if (at == std::string::npos) return prompt + tool_results_text;
  prompt.insert(at, tool_results_text);
  return prompt;
}

}  // namespace korvelt::ai
