#pragma once
// Everything the assistant knows for one chat request, assembled before anything is sent:
// the user's message, the selection and the recent output (secrets redacted), the focused
// host and session, the saved host's notes, commands and an error block found in the
// terminal text, ranked memory notes, comparison hosts, the deploy context of a profile,
// and a rendered view of it all under a byte budget. Built per request by its caller's
// task; the record is plain data owned by the caller.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/ai_library_records.h"
#include "services/ai/memory/context_memory.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

struct AiContext {
  std::string mode;
  std::string user_message;  // redacted
  std::optional<ContextHost> host;
  std::optional<ActiveSession> session;
  std::optional<ContextSelection> selection;  // text redacted
  std::optional<std::string> recent_output;   // kept by the budget, redacted
  std::vector<std::string> recent_commands;
  std::optional<std::string> error_block;
  std::optional<std::string> host_notes;  // kept by the budget, redacted
  std::vector<ContextMemoryNote> memory;  // at most 5, title and body redacted
  std::vector<ContextHost> compare_targets;
  std::optional<std::string> compare_kind;
  std::optional<std::string> deploy_text;  // the DEPLOY CONTEXT block of the request's profile
  // Earlier messages of the conversation (role, content); the chat run fills it.
  std::vector<std::pair<std::string, std::string>> conversation;
  std::vector<std::string> layers;
  std::string text;
  bool redacted = false;
  std::uint32_t redaction_count = 0;
};

struct ContextSection {
  std::string text;
  std::string_view heading;
  std::uint8_t priority = 0;
};

// The DEPLOY CONTEXT text of a deploy profile; absent until the deploy service provides it.
using DeployContextSource = std::function<Result<std::string>(std::string_view profile_id)>;

// A failing memory query or comparison expansion fails the assembly; missing material
// only leaves its section empty.
Result<AiContext> build_ai_context(const db::DbPool& pool, const ChatRequest& request, const AiSettings& settings,
                                   const DeployContextSource& deploy = {});

// Sections that are blank go; over budget, sections of priority 3 or lower go, lowest
// first; the rest come back highest priority first.
std::vector<ContextSection> apply_context_budget(std::vector<ContextSection> sections, std::size_t budget);

std::string render_context_text(std::string_view mode, const std::vector<std::string>& layers,
                                const std::vector<ContextSection>& sections, bool redacted);

// "label=…" and the other present host fields, one line each; empty without a host.
std::string format_host_metadata(const ChatRequest& request);

// The byte budget of a request: the setting, never below 4000.
std::size_t context_budget(const AiSettings& settings);

}  // namespace korvelt::ai
