#pragma once
// The system prompt each chat request is answered under: a constant text chosen from the
// request's mode and its sub-kinds. The prompts fix the answer forms the assistant parses
// afterwards (bash, memory, tool and mcp fences). Pure; the texts live for the process.

#include <optional>
#include <string>
#include <string_view>

#include "records/ai_inputs.h"

namespace korvelt::ai {

std::string_view chat_mode_system_prompt(const ChatRequest& request);
std::string_view mode_system_prompt(const ChatRequest& request);
std::string_view analyze_kind_system_prompt(const std::optional<std::string>& analyze_kind);
std::string_view quick_mode_system_prompt(const std::optional<std::string>& generate_kind);
std::string_view compare_mode_system_prompt(const ChatRequest& request);
// The diagnostic checklist a chat run attaches to the tool results of an analyze kind.
std::string_view diagnostic_checklist(const std::optional<std::string>& analyze_kind);

}  // namespace korvelt::ai
