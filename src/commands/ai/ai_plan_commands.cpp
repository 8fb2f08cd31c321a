/*
 * Takes a proposed plan from the user's decision to its execution, either as a command written to
 * a terminal session or as an MCP tool call. The shared state is the orchestrator's plan
 * approvals: a decision is recorded there, and an execution must claim its plan there before it
 * acts and mark the claim once the action has succeeded. Audit entries go to the database with
 * secrets redacted. A failed audit write stops a decision, but after an execution it is only
 * logged.
 */
#include "commands/ai/ai_plan_commands.h"

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "base/logger.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_input_json.h"
#include "app/argument_reader.h"
#include "records/mcp_record_json.h"
#include "services/ai/orchestrator.h"
#include "services/ai/store/timeline_store.h"
#include "services/local_pty/local_pty_service.h"
#include "services/redaction/redact.h"
#include "services/ssh/ssh_service.h"

namespace korvelt {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::commands::ai::plans";

// The match is exact, and an unlisted outcome gets its own action instead of an error, so such a
// decision still leaves an audit entry: "Approved" is stored as plan_unknown.
std::string audit_action_of(std::string_view outcome) {
  if (outcome == "approved") return "plan_approve";
  if (outcome == "edited") return "plan_edit";
  if (outcome == "rejected") return "plan_reject";
  if (outcome == "copied") return "plan_copy";
  return "plan_unknown";
}

// Absent stays absent, so the audit can tell a decision without a command from one with a command.
std::optional<std::string> redacted(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return redact_secrets(*text).text;
}

// After the plan has run nothing may fail the command: the user would retry it.
void log_trail_failure(std::string_view what, const std::string& plan_id, const AppError& error) {
  log::error(kLogTarget, what, {{"plan_id", plan_id}, {"error", error.message}});
}

CommandOutcome ai_plan_approve(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto decision = read_argument<PlanDecision>(ctx, "decision");
  if (!decision) return std::unexpected(decision.error());
  // A decision on a plan that was never proposed is recorded nowhere.
  if (!(*orchestrator)->plan_approvals().knows(decision->plan_id)) {
    return std::unexpected(reject(AppError::not_found("Plan")));
  }
  ai::AuditRecord audit;
  audit.action = audit_action_of(decision->outcome);
  audit.result_status = "ok";
  audit.plan_id = decision->plan_id;
  audit.command = redacted(decision->command);
  // The audit entry comes before the decision takes effect: if this write fails, the command is
  // rejected and the approvals stay as they were. The other order could leave an approval in force
  // with no trace of it.
  if (auto recorded = ai::record_ai_audit((*orchestrator)->pool(), audit); !recorded) {
    return std::unexpected(reject(recorded.error()));
  }
  (*orchestrator)->plan_approvals().record_decision(*decision);
  return json_reply_body(*decision);
}

// Where a command went, as written to the audit entry; the label also goes to the timeline.
struct ShellTarget {
  std::string kind;
  std::string label;
};

// Only "local" selects the PTY service; any other kind goes to SSH and is reported as "ssh". The
// service is looked up on each call, and a missing one fails before anything is written. The
// command is sent exactly as given, with no line feed added here.
Result<ShellTarget> write_to_terminal(const App& app, const std::string& session_id, const std::string& session_kind,
                                      const std::string& command) {
  if (session_kind == "local") {
    auto ptys = app.registry().find<LocalPtyService>();
    if (!ptys) return fail(AppError::setup("Local PTY service is not attached."));
    if (auto written = ptys->write_local_pty(session_id, command); !written) return fail(std::move(written.error()));
    return ShellTarget{"local", "Local"};
  }
  auto ssh = app.registry().find<SshService>();
  if (!ssh) return fail(AppError::setup("SSH service is not attached."));
  if (auto written = ssh->write_session_data(session_id, command); !written) return fail(std::move(written.error()));
  // A session that ended since the write is named by its id.
  auto info = ssh->get_session_info(session_id);
  return ShellTarget{"ssh", info ? info->host_label : session_id};
}

// Returns nothing, because the command has already reached the terminal and a failure here can
// only be logged. The audit entry is written first; if that fails, the timeline entry is skipped
// as well.
void record_executed(const db::DbPool& pool, const std::string& plan_id, const std::string& session_id,
                     const ShellTarget& target, const std::string& command) {
  ai::AuditRecord audit;
  audit.action = "plan_execute";
  audit.result_status = "ok";
  audit.plan_id = plan_id;
  audit.target_kind = target.kind;
  audit.target_label = target.label;
  audit.command = redact_secrets(command).text;
  if (auto recorded = ai::record_ai_audit(pool, audit); !recorded) {
    return log_trail_failure("plan audit write failed", plan_id, recorded.error());
  }
  if (auto recorded = ai::record_plan_command_executed(pool, session_id, plan_id, command, target.label); !recorded) {
    log_trail_failure("plan timeline write failed", plan_id, recorded.error());
  }
}

// The order matters: check the text, claim the plan, write to the terminal, mark the claim, then
// record. Each failure up to the write rejects the command and leaves the plan unmarked.
CommandOutcome ai_plan_execute(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto args = read_arguments<std::string, std::string, std::string, std::string>(ctx, "planId", "sessionId",
                                                                                  "sessionKind", "command");
  if (!args) return std::unexpected(args.error());
  // These names refer into `args`, which must stay alive until the end of the function.
  const auto& [plan_id, session_id, session_kind, command] = *args;
  // Tested before the claim, so a refused text does not touch the plan's approval state.
  if (ai::holds_terminal_controls(command)) {
    return std::unexpected(
        reject(AppError::validation("A command for a terminal may hold no control characters but tab and line feed.")));
  }
  // The claim is asked for with the session and command as well as the plan id, and the same
  // values are used for the write below.
  auto claim = (*orchestrator)->plan_approvals().claim_shell(plan_id, session_id, session_kind, command);
  if (!claim) return std::unexpected(reject(claim.error()));
  auto target = write_to_terminal(ctx.app, session_id, session_kind, command);
  if (!target) return std::unexpected(reject(target.error()));
  // Marked before the records are written, so trouble with the database cannot leave a command
  // that was sent looking as if it had not run.
  claim->mark_run();
  record_executed((*orchestrator)->pool(), plan_id, session_id, *target, command);
  return null_reply_body();
}

// The four fields as top-level keys, or the same record under `input`.
std::expected<McpPlanExecuteInput, Rejection> read_mcp_plan(const CommandContext& ctx) {
  // The mere presence of `input` decides the form: if its content is malformed, the call is
  // rejected and the top-level keys are not tried.
  if (records::find_argument(ctx.args, "input") != nullptr) return read_argument<McpPlanExecuteInput>(ctx, "input");
  auto args = read_arguments<std::string, std::string, std::string, std::string>(ctx, "planId", "serverId",
                                                                                  "toolName", "argumentsJson");
  if (!args) return std::unexpected(args.error());
  // Not const, so that the four strings can be moved into the record.
  auto& [plan_id, server_id, tool_name, arguments_json] = *args;
  return McpPlanExecuteInput{std::move(plan_id), std::move(server_id), std::move(tool_name),
                             std::move(arguments_json)};
}

// Any JSON value as given; text that is not JSON stands for no arguments.
json::JsonValue mcp_arguments_of(const std::string& text) {
  // With exceptions switched off, a parse error yields a discarded value instead of a throw. "[1]"
  // stays an array, while "{a:1}" is no JSON and becomes {}. Nesting beyond the limit ends as the
  // same empty object.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || json::nests_deeper_than(parsed, json::kMaxNestingDepth)) {
    return json::JsonValue(nlohmann::json::object());
  }
  return json::JsonValue(std::move(parsed));
}

Result<McpCallResult> run_mcp_plan(const ai::AiOrchestrator& orchestrator, const McpPlanExecuteInput& input) {
  // The bridge is looked up before the claim, so a missing bridge leaves the approval state alone.
  const ai::AssistantMcp* mcp = orchestrator.mcp();
  if (mcp == nullptr) return fail(AppError::setup("MCP bridge is not attached."));
  // The claim is made with the raw argument text, not the parsed value.
  auto claim =
      orchestrator.plan_approvals().claim_mcp(input.plan_id, input.server_id, input.tool_name, input.arguments_json);
  if (!claim) return fail(std::move(claim.error()));
  auto called = mcp->call_tool(input.server_id, input.tool_name, mcp_arguments_of(input.arguments_json), true);
  // A failed call leaves before the mark and the audit, so the entry below exists only for calls
  // that returned a result.
  if (!called) return fail(std::move(called.error()));
  claim->mark_run();
  ai::AuditRecord audit;
  audit.action = "mcp_plan_execute";
  audit.result_status = "ok";
  audit.plan_id = input.plan_id;
  audit.target_kind = "mcp";
  audit.target_label = input.tool_name;
  audit.command = redact_secrets(input.arguments_json).text;
  // The tool has already run, so a failed audit write is logged and the caller still gets the
  // result.
  if (auto recorded = ai::record_ai_audit(orchestrator.pool(), audit); !recorded) {
    log_trail_failure("mcp plan audit write failed", input.plan_id, recorded.error());
  }
  return called;
}

CommandOutcome ai_mcp_plan_execute(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto input = read_mcp_plan(ctx);
  if (!input) return std::unexpected(input.error());
  return inventory::reply(run_mcp_plan(**orchestrator, *input));
}

}  // namespace

void register_ai_plan_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_plan_approve", CommandMode::kAsynchronous, ai_plan_approve});
  dispatcher.add({"ai_plan_execute", CommandMode::kAsynchronous, ai_plan_execute});
  // The tool call is the only one of the three registered as blocking and with a fixed lane.
  dispatcher.add({"ai_mcp_plan_execute", CommandMode::kBlocking, ai_mcp_plan_execute, fixed_lane(CommandLane::of_peer("mcp", "mcp plans"))});
}

}  // namespace korvelt
