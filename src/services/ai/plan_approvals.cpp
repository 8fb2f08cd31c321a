/*
 * Decides whether a proposed plan may run, and lets each approval be used by one run at a time. A
 * plan moves from proposed to approved by the user's decision, to running when claim_shell or
 * claim_mcp matches the request against it, and then to run, or back to approved if the claim ends
 * without mark_run. The entries and their order are shared between threads and touched only under
 * lock_.
 */
#include "services/ai/plan_approvals.h"

#include "base/text.h"
#include "services/risk/command_risk.h"

namespace korvelt::ai {

namespace {

// The same level at which build_plan_action marks a command destructive.
constexpr int kDestructiveLevel = 2;

// The text the shell runs: the page appends one line feed to the decided text.
std::string_view without_line_end(std::string_view command) {
  // Removes one line feed only; any further one stays in the text and makes the comparison fail.
  if (command.ends_with('\n')) command.remove_suffix(1);
  return command;
}

// The text the decision covers exactly: the edited text, or the proposal itself.
const std::string& approved_text(const AiPlan& plan, const std::optional<std::string>& edited) {
  // Returns a reference into the entry, so it may be used only while the lock is held.
  return edited ? *edited : plan.action.command;
}

// The approval was given for the terminal the plan was proposed in: the same session id,
// reached the same way (a local terminal for "local", an SSH session for any other kind).
// A plan proposed without a session has no terminal it may run in.
bool proposed_for(const PlanTarget& target, std::string_view session_id, std::string_view session_kind) {
  if (!target.session_id || target.session_id->empty() || *target.session_id != session_id) return false;
  return (target.kind == "local") == (session_kind == "local");
}

// In UTF-8 the control characters U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F.
bool is_c1_control(unsigned char lead, unsigned char next) { return lead == 0xC2 && next >= 0x80 && next <= 0x9F; }

}  // namespace

// The source must lose its owner, or its destructor would put the plan back to approved while the
// new claim is still running. It would also take lock_ again when a claim is moved into the result
// inside claim_shell or claim_mcp.
PlanClaim::PlanClaim(PlanClaim&& other) noexcept : owner_(other.owner_), plan_id_(std::move(other.plan_id_)) {
  other.owner_ = nullptr;
}

// A claim dropped without mark_run, for instance on an early error, makes the plan approved again
// so it can be retried. The PlanApprovals object must outlive its claims.
PlanClaim::~PlanClaim() {
  if (owner_ != nullptr) owner_->settle(plan_id_, false);
}

void PlanClaim::mark_run() {
  if (owner_ != nullptr) owner_->settle(plan_id_, true);
  // Clearing the owner stops the destructor from undoing the result and makes a second call do
  // nothing.
  owner_ = nullptr;
}

void PlanApprovals::propose(const std::vector<AiPlan>& plans) {
  std::lock_guard guard(lock_);
  for (const auto& plan : plans) {
    // A plan id already known keeps its stage and decision, and is not queued twice in order_.
    if (!entries_.try_emplace(plan.id, Entry{plan, Stage::kProposed, std::nullopt}).second) continue;
    order_.push_back(plan.id);
  }
  // The oldest plans go first, whatever their stage. A forgotten plan can no longer be claimed,
  // and settling it does nothing.
  while (order_.size() > kRemembered) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

bool PlanApprovals::knows(std::string_view plan_id) {
  std::lock_guard guard(lock_);
  return entries_.contains(plan_id);
}

void PlanApprovals::record_decision(const PlanDecision& decision) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(decision.plan_id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  // A decision that arrives once the plan is running or has run is ignored, so it cannot make the
  // plan runnable a second time.
  if (entry.stage == Stage::kRunning || entry.stage == Stage::kRun) return;
  if (decision.outcome == "approved") {
    entry.stage = Stage::kApproved;
    // A plain approval clears an earlier edit, so the proposal itself is the approved text again.
    entry.edited.reset();
  } else if (decision.outcome == "edited") {
    entry.stage = Stage::kApproved;
    entry.edited = decision.command;
  } else if (decision.outcome == "rejected") {
    // Rejecting returns the plan to proposed and also withdraws an earlier approval; a later
    // decision can still approve it.
    entry.stage = Stage::kProposed;
    entry.edited.reset();
  }
}

// The caller must hold lock_, since the returned pointer leads into entries_. The stage is left
// alone here: the claim methods set running only after their own checks, so a mismatched request
// does not use up the approval.
Result<PlanApprovals::Entry*> PlanApprovals::take_approved(std::string_view plan_id) {
  const auto found = entries_.find(plan_id);
  if (found == entries_.end()) return fail(AppError::forbidden("Approve this plan before running it."));
  Entry& entry = found->second;
  switch (entry.stage) {
    case Stage::kProposed:
      return fail(AppError::forbidden("Approve this plan before running it."));
    case Stage::kRunning:
      return fail(AppError::forbidden("This plan is already running."));
    case Stage::kRun:
      return fail(AppError::forbidden("This plan has already run."));
    case Stage::kApproved:
      break;
  }
  return &entry;
}

Result<PlanClaim> PlanApprovals::claim_shell(std::string_view plan_id, std::string_view session_id,
                                             std::string_view session_kind, std::string_view command) {
  std::lock_guard guard(lock_);
  auto entry = take_approved(plan_id);
  if (!entry) return fail(std::move(entry.error()));
  const AiPlan& plan = (*entry)->plan;
  const std::string_view text = without_line_end(command);
  if (plan.plan_kind == "mcp") return fail(AppError::forbidden("Only the command approved for this plan can run."));
  if (!proposed_for(plan.target, session_id, session_kind)) {
    return fail(AppError::forbidden("This plan was approved for another terminal."));
  }
  // The proposal may still run after an edit, unless it is destructive: that needs its
  // own exact approval, which the edit withdrew.
  const bool exact = text == approved_text(plan, (*entry)->edited);
  const bool proposed = text == plan.action.command;
  if (!exact && !proposed) return fail(AppError::forbidden("Only the command approved for this plan can run."));
  if (!exact && command_risk_level(text) >= kDestructiveLevel) {
    return fail(AppError::forbidden("A destructive command runs only when its exact text was approved."));
  }
  (*entry)->stage = Stage::kRunning;
  return PlanClaim(*this, plan.id);
}

// Server, tool and arguments must all match. Arguments are compared as trimmed text and not as
// parsed JSON, so a different key order or inner spacing is refused. Either the approved text or
// the proposed arguments will do.
Result<PlanClaim> PlanApprovals::claim_mcp(std::string_view plan_id, std::string_view server_id,
                                           std::string_view tool_name, std::string_view arguments_json) {
  std::lock_guard guard(lock_);
  auto entry = take_approved(plan_id);
  if (!entry) return fail(std::move(entry.error()));
  const AiPlan& plan = (*entry)->plan;
  const std::string arguments = trim_text(arguments_json);
  const bool same_tool = plan.plan_kind == "mcp" && plan.mcp_server_id == server_id && plan.mcp_tool_name == tool_name;
  const bool same_arguments = arguments == trim_text(approved_text(plan, (*entry)->edited)) ||
                              arguments == trim_text(plan.mcp_arguments_json.value_or(plan.action.command));
  if (!same_tool || !same_arguments) {
    return fail(AppError::forbidden("Only the tool call approved for this plan can run."));
  }
  (*entry)->stage = Stage::kRunning;
  return PlanClaim(*this, plan.id);
}

void PlanApprovals::settle(const std::string& plan_id, bool ran) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(plan_id);
  // The entry may have been pushed out by newer proposals while the command ran.
  if (found == entries_.end()) return;
  found->second.stage = ran ? Stage::kRun : Stage::kApproved;
}

// Tab and line feed are allowed; other ASCII controls, including escape and carriage return, and
// DEL are reported, as are the two-byte C1 controls. Bytes C2 9B are reported, while C2 A0, a
// no-break space, passes.
bool holds_terminal_controls(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || byte == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) return true;
    // The length test keeps a trailing 0xC2 from reading past the end.
    if (i + 1 < text.size() && is_c1_control(byte, static_cast<unsigned char>(text[i + 1]))) return true;
  }
  return false;
}

}  // namespace korvelt::ai
