/*
 * Decides whether a server's host key is accepted, from the keys stored for its address or else
 * from the user's answer. The connecting thread registers a promise under the session id, emits
 * the prompt and blocks on the future, which another thread settles through answer or stop_asking.
 * Whoever takes the entry out of pending_ under mutex_ decides the outcome, be it an answer, the
 * time limit or the exit.
 */
#include "services/ssh/host_key_trust.h"

#include <algorithm>

#include "base/clock.h"
#include "services/ssh/session_event_sink.h"
#include "storage/database_error.h"
#include "storage/repositories/known_hosts_repository.h"

namespace korvelt {

HostKeyTrust::HostKeyTrust(db::DbPool pool, std::chrono::milliseconds answer_wait)
    : pool_(std::move(pool)), answer_wait_(answer_wait) {}

std::vector<KnownHost> HostKeyTrust::stored_keys(std::string_view address) const {
  auto rows = find_known_hosts_by_address(pool_, address);
  return rows ? std::move(*rows) : std::vector<KnownHost>{};
}

HostKeyDecision HostKeyTrust::verify_host_key(HostKeyPrompt prompt, SessionEventSink& events) {
  const auto stored = stored_keys(prompt.address);
  const bool known = std::any_of(stored.begin(), stored.end(), [&](const KnownHost& row) {
    return row.algorithm == prompt.algorithm && row.fingerprint == prompt.fingerprint;
  });
  // One row must match in both algorithm and fingerprint; such a key passes without a question
  // even after stop_asking.
  if (known) {
    record(prompt);
    return HostKeyDecision::kAccept;
  }
  // Any key already trusted for the address makes this one a changed key, whatever its
  // family: a server that suddenly shows another family is as suspect as a new key.
  const bool same_family = std::any_of(stored.begin(), stored.end(),
                                       [&](const KnownHost& row) { return row.algorithm == prompt.algorithm; });
  prompt.already_known = !stored.empty();
  prompt.conflict = !stored.empty();

  // Registered before the question goes out, so an answer can never come too early.
  auto answer = std::make_shared<std::promise<HostKeyDecision>>();
  auto decision = answer->get_future();
  {
    std::lock_guard lock(mutex_);
    // Tested under the lock that stop_asking holds while it empties pending_, so no question can
    // slip in after that sweep and wait out its time limit.
    if (stopped_) return HostKeyDecision::kClosing;
    pending_[prompt.session_id] = answer;
  }
  events.emit_host_key_prompt(prompt);
  // Gives up this thread's share of the promise, so that one dropped without a value breaks the
  // future, which counts as a reject below.
  answer.reset();

  if (decision.wait_for(answer_wait_) != std::future_status::ready) {
    std::lock_guard lock(mutex_);
    // Still pending: nobody answered in time. Gone: an answer was taken just now and counts.
    if (pending_.erase(prompt.session_id) > 0) return HostKeyDecision::kReject;
  }
  HostKeyDecision chosen = HostKeyDecision::kReject;
  try {
    chosen = decision.get();
  } catch (const std::future_error&) {
    return HostKeyDecision::kReject;
  }
  if (chosen != HostKeyDecision::kAccept) return chosen;
  // With ed25519 key A stored, accepting ed25519 key B deletes A, while accepting an rsa key
  // leaves A in place. The delete comes before record because it would match the new row too.
  if (same_family) {
    auto removed = pool_.execute("DELETE FROM known_hosts WHERE address = ? AND algorithm = ?", prompt.address,
                                 prompt.algorithm);
    if (!removed) (void)map_database_error(removed.error());
  }
  record(prompt);
  return HostKeyDecision::kAccept;
}

// The result is dropped, so a failed write does not change the decision; an unreadable clock gives
// time 0.
void HostKeyTrust::record(const HostKeyPrompt& prompt) const {
  const auto now = now_unix_seconds();
  const KnownHostEntry entry{new_uuid(), prompt.address, prompt.algorithm, prompt.fingerprint, prompt.key_type,
                             now ? *now : 0};
  (void)known_hosts_check_and_record(pool_, entry);
}

void HostKeyTrust::stop_asking() {
  std::unordered_map<std::string, std::shared_ptr<std::promise<HostKeyDecision>>> waiting;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    waiting.swap(pending_);
  }
  for (auto& [session_id, promise] : waiting) promise->set_value(HostKeyDecision::kClosing);
}

Result<void> HostKeyTrust::answer(std::string_view session_id, HostKeyDecision decision) {
  std::shared_ptr<std::promise<HostKeyDecision>> waiting;
  {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(std::string(session_id));
    if (it == pending_.end()) return fail(AppError::not_found("Host key challenge"));
    // Taken and erased in one locked step: a promise can be set only once, and a second answer
    // finds nothing.
    waiting = std::move(it->second);
    pending_.erase(it);
  }
  waiting->set_value(decision);
  return {};
}

}  // namespace korvelt
