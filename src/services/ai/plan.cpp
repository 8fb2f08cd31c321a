/*
 * Turns the shell fences of a reply into plan cards. extract_ai_plans collects the non-blank
 * blocks, keeps all or just the first depending on the mode, and builds one card for each through
 * build_plan_action. Target, group id, time and host list are worked out once and copied into
 * every card, so the cards of one reply agree.
 */
#include "services/ai/plan.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "services/ai/builtin_pattern.h"
#include "services/ai/fences.h"
#include "services/risk/command_risk.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kDefaultReason = "Runs a shell command on the focused session.";

// Compiled once on first use. The language tag is optional, but a fence tagged with another
// language does not match as an opening; the first group is the body without the fence marks.
const RE2& shell_fence_pattern() {
  static const auto regex =
      compile_builtin_pattern(R"((?s)```(?:bash|sh|shell|console)?\s*\n([^\n][\s\S]*?)```)", "valid fence regex");
  return *regex;
}

// A comparison needs at least two targets to count as multi-step; with fewer it keeps one block
// like the other modes.
bool keeps_every_block(const AiContext& context) {
  const auto& mode = context.mode;
  return mode == "analyze" || mode == "plan" || mode == "fix" ||
         (mode == "compare" && context.compare_targets.size() >= 2);
}

std::vector<PlanTargetHost> target_hosts_of(const AiContext& context) {
  std::vector<PlanTargetHost> hosts;
  if (context.host) hosts.push_back(plan_target_host_from_context(*context.host));
  for (const auto& target : context.compare_targets) {
    // Only hosts with an id can be duplicates; one without an id is always kept, even beside an
    // identical label.
    const bool duplicate = target.host_id && std::ranges::any_of(hosts, [&](const PlanTargetHost& h) {
                             return h.host_id && *h.host_id == *target.host_id;
                           });
    if (!duplicate) hosts.push_back(plan_target_host_from_context(target));
  }
  // A single host yields an empty list, so the list is filled only when a plan concerns several
  // hosts.
  return hosts.size() > 1 ? hosts : std::vector<PlanTargetHost>{};
}

}  // namespace

std::string_view first_line(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  // The carriage return goes only when a line feed followed it: "ls\r\npwd" gives "ls", but a lone
  // "ls\r" keeps its last byte.
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

PlanAction build_plan_action(std::string_view block) {
  PlanAction action;
  action.id = new_uuid();
  // Only the first line becomes the command, and risk and reasons are judged on that same line, so
  // they describe exactly what the card offers.
  action.command = std::string(first_line(block));
  action.summary = "Proposed shell command";
  action.risk = command_risk_level(action.command) == 2 ? ToolRiskClass::kDestructive : ToolRiskClass::kExecute;
  action.reasons = classify_command_risk(action.command);
  // Guarantees at least one reason on each card.
  if (action.reasons.empty()) action.reasons.emplace_back(kDefaultReason);
  return action;
}

PlanTargetHost plan_target_host_from_context(const ContextHost& host) {
  return PlanTargetHost{host.host_id, host.label, host.address};
}

std::vector<AiPlan> extract_ai_plans(std::string_view reply, const std::string& conversation_id,
                                     const std::string& run_id, const AiContext& context) {
  std::vector<std::string> blocks;
  for (auto& match : match_fences(reply, shell_fence_pattern())) {
    std::string block = trim_text(match.group1);
    // Blank blocks are dropped before counting, so step numbers have no gaps.
    if (!block.empty()) blocks.push_back(std::move(block));
  }
  if (blocks.empty()) return {};
  if (!keeps_every_block(context)) blocks.resize(1);
  const std::string group_id = new_uuid();
  // An unreadable clock stamps 0 instead of losing the plans.
  const std::int64_t created_at = now_unix_seconds().value_or(0);
  // Without a session the target has no session id, and PlanApprovals::claim_shell later refuses
  // to run such a plan.
  PlanTarget target{"ssh", std::nullopt, std::nullopt, std::nullopt};
  if (context.session) target = {context.session->kind, context.session->session_id, context.session->title, std::nullopt};
  const std::string label = context.session && context.session->title ? *context.session->title : "active session";
  const auto target_hosts = target_hosts_of(context);
  const auto count = static_cast<std::uint32_t>(blocks.size());
  std::vector<AiPlan> plans;
  for (std::uint32_t i = 1; i <= count; ++i) {
    AiPlan plan;
    plan.id = new_uuid();
    plan.conversation_id = conversation_id;
    plan.run_id = run_id;
    // One block reads "Run on" and the label; the second of three reads "Step 2/3 on" and the
    // label.
    plan.title = count == 1 ? "Run on " + label
                            : "Step " + std::to_string(i) + "/" + std::to_string(count) + " on " + label;
    plan.target = target;
    plan.action = build_plan_action(blocks[i - 1]);
    plan.created_at = created_at;
    plan.step_index = i;
    plan.step_count = count;
    plan.plan_group_id = group_id;
    plan.target_hosts = target_hosts;
    plan.plan_kind = "shell";
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace korvelt::ai
