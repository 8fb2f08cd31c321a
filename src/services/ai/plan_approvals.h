#pragma once
// The plans the assistant proposed since the program started and the user's decisions on
// them. A plan runs only after an "approved" or "edited" decision was recorded for its id,
// only with a text that decision covers, only on the target it was proposed for (the
// terminal of its session id and kind; the server and tool of an MCP call), and only
// once: a claim holds the plan while it is being delivered, so a second run of the same
// plan is refused even while the first is under way. Held by the orchestrator; every method takes one lock for a map operation
// and may be called from any worker.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/ai_run_records.h"

namespace korvelt::ai {

class PlanApprovals;

// One run of an approved plan. Dropped without `mark_run`, the plan is approved again
// (nothing reached its target, so the user may retry).
class PlanClaim {
 public:
  PlanClaim(PlanApprovals& owner, std::string plan_id) : owner_(&owner), plan_id_(std::move(plan_id)) {}
  PlanClaim(PlanClaim&& other) noexcept;
  PlanClaim& operator=(PlanClaim&&) = delete;
  PlanClaim(const PlanClaim&) = delete;
  ~PlanClaim();

  // The plan has reached its target: it never runs again.
  void mark_run();

 private:
  PlanApprovals* owner_;
  std::string plan_id_;
};

class PlanApprovals {
 public:
  // Proposals beyond this many are forgotten, oldest first.
  static constexpr std::size_t kRemembered = 2048;

  void propose(const std::vector<AiPlan>& plans);
  // Whether the plan was proposed and is still remembered.
  bool knows(std::string_view plan_id);
  // "approved" and "edited" grant, "rejected" withdraws, other outcomes change nothing;
  // a plan that already ran, or that was never proposed, is granted nothing.
  void record_decision(const PlanDecision& decision);

  // `command` is what the page writes: the approved text and the line feed it appends.
  Result<PlanClaim> claim_shell(std::string_view plan_id, std::string_view session_id, std::string_view session_kind,
                                std::string_view command);
  Result<PlanClaim> claim_mcp(std::string_view plan_id, std::string_view server_id, std::string_view tool_name,
                              std::string_view arguments_json);

 private:
  friend class PlanClaim;
  enum class Stage { kProposed, kApproved, kRunning, kRun };
  struct Entry {
    AiPlan plan;
    Stage stage = Stage::kProposed;
    std::optional<std::string> edited;  // the text of an "edited" decision
  };

  // The approved entry moved to running, or why not.
  Result<Entry*> take_approved(std::string_view plan_id);
  void settle(const std::string& plan_id, bool ran);

  std::mutex lock_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::deque<std::string> order_;
};

// True when the text holds a control character other than TAB and LF (C0, DEL, or a C1
// code point in UTF-8), none of which may reach a terminal from model text.
bool holds_terminal_controls(std::string_view text);

}  // namespace korvelt::ai
