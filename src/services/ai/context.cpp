/*
 * Assembles the material for one request into an AiContext and renders it as text under a byte
 * budget. The user's message, selection, terminal output, host notes and memory notes are
 * redacted, with one running count of the replacements. Commands and the error block are searched
 * for in text that is already redacted. The pieces then become sections with priorities; the
 * budget drops low ones, and the rendered text is made from what remains.
 */
#include "services/ai/context.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "services/ai/compare.h"
#include "services/ai/scrollback.h"
#include "services/ai/memory/context_memory.h"
#include "services/ai/store/memory_store.h"
#include "services/redaction/redact.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt::ai {

namespace {

constexpr std::size_t kBudgetFloor = 4000;

// One instance serves a whole assembly, so the count adds up over its calls; a new instance per
// text would lose the earlier matches.
struct Redactor {
  std::uint32_t count = 0;

  std::string operator()(std::string_view text) {
    auto outcome = redact_secrets(text);
    count += static_cast<std::uint32_t>(outcome.matches.size());
    return std::move(outcome.text);
  }
};

bool blank(std::string_view text) { return trim_text(text).empty(); }

// Changes a to z alone, so the bytes of multi-byte UTF-8 characters pass unchanged whatever the
// locale.
std::string upper_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A missing profile id, an unset source, a failed source and a blank text all end as absent, so a
// deploy error does not fail the request.
std::optional<std::string> deploy_text_of(const ChatRequest& request, const DeployContextSource& deploy) {
  if (!request.deploy_profile_id || !deploy) return std::nullopt;
  auto text = deploy(*request.deploy_profile_id);
  if (!text || blank(*text)) return std::nullopt;
  return std::move(*text);
}

// The heading must equal the one in the section list letter for letter; otherwise the field just
// stays empty.
std::optional<std::string> kept_section(const std::vector<ContextSection>& kept, std::string_view heading) {
  const auto found = std::ranges::find(kept, heading, &ContextSection::heading);
  if (found == kept.end() || found->text.empty()) return std::nullopt;
  return found->text;
}

}  // namespace

std::size_t context_budget(const AiSettings& settings) {
  return std::max<std::size_t>(settings.config.context_char_budget, kBudgetFloor);
}

std::string format_host_metadata(const ChatRequest& request) {
  if (!request.host) return {};
  const auto& host = *request.host;
  std::string out;
  const auto line = [&out](std::string_view key, const std::optional<std::string>& value) {
    if (value) out += std::string(key) + "=" + *value + "\n";
  };
  line("label", host.label);
  line("address", host.address);
  if (host.port) out += "port=" + std::to_string(*host.port) + "\n";
  line("user", host.username);
  line("group", host.group);
  if (!host.tags.empty()) out += "tags=" + join_texts(host.tags, ",") + "\n";
  line("auth_method", host.auth_method);
  return out;
}

std::vector<ContextSection> apply_context_budget(std::vector<ContextSection> sections, std::size_t budget) {
  std::erase_if(sections, [](const ContextSection& s) { return blank(s.text); });
  std::size_t total = 0;
  // Section bodies alone are counted; the headings and the Mode and Layers lines are added on top
  // when rendering.
  for (const auto& s : sections) total += s.text.size();
  if (total <= budget) return sections;
  std::ranges::stable_sort(sections, std::ranges::less{}, &ContextSection::priority);
  // Sorted lowest first, so the first droppable section is the one to go.
  while (total > budget && !sections.empty() && sections.front().priority <= 3) {
    // With a budget of 4000 and bodies of 500, 1000 and 3000 bytes, the last at priority 3, the
    // total is 4500; dropping that one leaves 1500. Sections above priority 3 stay even if the
    // total is still too large.
    total -= std::min(total, sections.front().text.size());
    sections.erase(sections.begin());
  }
  // Both sorts are stable, so sections of equal priority keep their given order, as HOST METADATA
  // before DEPLOY.
  std::ranges::stable_sort(sections, std::ranges::greater{}, &ContextSection::priority);
  return sections;
}

std::string render_context_text(std::string_view mode, const std::vector<std::string>& layers,
                                const std::vector<ContextSection>& sections, bool redacted) {
  std::string out = "Mode: " + std::string(mode) + "\n";
  out += "Layers: " + join_texts(layers, ", ") + "\n";
  for (const auto& section : sections) {
    // Trailing white space goes, so one blank line separates the sections. The cast to unsigned
    // char is needed because isspace is undefined for negative char values.
    std::string_view body = section.text;
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.remove_suffix(1);
    out += "\n[" + std::string(section.heading) + "]\n" + std::string(body) + "\n";
  }
  if (redacted) out += "\n(replaced obvious secrets with [redacted:*] placeholders)";
  return out;
}

Result<AiContext> build_ai_context(const db::DbPool& pool, const ChatRequest& request, const AiSettings& settings,
                                   const DeployContextSource& deploy) {
  AiContext context;
  Redactor redact;
  context.mode = request.mode;
  context.host = request.host;
  context.session = request.session;
  context.compare_kind = request.compare_kind;
  context.user_message = redact(request.user_message);
  context.layers.push_back("L0:user");
  if (request.selection) {
    context.selection = ContextSelection{request.selection->source, redact(request.selection->text)};
    context.layers.push_back("L0:selection");
  }
  std::optional<std::string> recent_output;
  if (request.recent_output) {
    recent_output = redact(*request.recent_output);
    context.layers.push_back("L0:scrollback");
  }
  std::optional<Host> stored_host;
  if (request.host && request.host->host_id) {
    // A failed lookup is not an error here: the assembly goes on without host notes and without a
    // group for the memory search.
    if (auto host = get_host(pool, *request.host->host_id)) stored_host = std::move(*host);
  }
  std::optional<std::string> host_notes;
  // The request's own choice, when given, wins over the setting.
  const bool include_notes = request.include_host_notes.value_or(settings.config.include_host_notes);
  if (include_notes && stored_host && stored_host->notes && !blank(*stored_host->notes)) {
    host_notes = redact(trim_text(*stored_host->notes));
    context.layers.push_back("L0:host_notes");
  }
  // The terminal output is preferred and the selection is the fallback. The pointer refers to text
  // held elsewhere, which must stay in place until the scan is done.
  const auto* scanned = recent_output ? &*recent_output : context.selection ? &context.selection->text : nullptr;
  if (scanned) {
    auto scan = scan_scrollback(*scanned);
    context.recent_commands = std::move(scan.recent_commands);
    context.error_block = std::move(scan.error_block);
  }
  if (!context.recent_commands.empty()) context.layers.push_back("L1:recent_commands");
  if (context.error_block) context.layers.push_back("L1:error_block");

  const auto group_id = stored_host ? stored_host->group_id : std::nullopt;
  const auto host_id = request.host ? request.host->host_id : std::nullopt;
  auto memory = pick_context_memory(pool, context.user_message, group_id, host_id);
  if (!memory) return fail(std::move(memory.error()));
  context.memory = std::move(*memory);
  // The notes are redacted in place, so this must come before they are formatted into the MEMORY
  // section.
  redact.count += static_cast<std::uint32_t>(redact_memory_notes(context.memory));
  if (!context.memory.empty()) context.layers.push_back("L0:memory");

  auto targets = resolve_compare_targets(pool, request);
  if (!targets) return fail(std::move(targets.error()));
  context.compare_targets = std::move(*targets);
  if (!context.compare_targets.empty()) context.layers.push_back("L0:compare_targets");

  context.deploy_text = deploy_text_of(request, deploy);
  if (context.deploy_text) context.layers.push_back("L0:deploy");

  // Recent output is the one section whose priority lets the budget drop it. A selection with the
  // source "file" would open with "[FILE]".
  std::vector<ContextSection> sections{
      {context.user_message, "USER MESSAGE", 10},
      {context.selection ? "[" + upper_ascii(context.selection->source) + "]\n" + context.selection->text : "",
       "SELECTION", 9},
      {format_memory_lines(context.memory), "MEMORY", 8},
      {context.error_block.value_or(""), "ERROR BLOCK", 7},
      {join_texts(context.recent_commands, "\n"), "RECENT COMMANDS", 6},
      {format_host_metadata(request), "HOST METADATA", 5},
      {context.deploy_text.value_or(""), "DEPLOY", 5},
      {host_notes.value_or(""), "HOST NOTES", 4},
      {recent_output.value_or(""), "RECENT OUTPUT", 3},
  };
  const auto kept = apply_context_budget(std::move(sections), context_budget(settings));
  // Read back from the kept sections, so output that the budget dropped is absent from the record
  // as well as from the text.
  context.recent_output = kept_section(kept, "RECENT OUTPUT");
  context.host_notes = kept_section(kept, "HOST NOTES");
  context.redaction_count = redact.count;
  context.redacted = redact.count > 0;
  context.text = render_context_text(context.mode, context.layers, kept, context.redacted);

  std::vector<std::string> ids;
  for (const auto& note : context.memory) ids.push_back(note.id);
  // Comes after the last step that returns an error, so a failed assembly marks no note as used.
  mark_memory_used(pool, ids);
  return context;
}

}  // namespace korvelt::ai
