#pragma once
// Trust on first use for server host keys: a key stored for the exact address passes
// silently; any other is put to the user as ssh:host-key and waits for the answer (or
// its time limit); an accepted key is recorded. The pending questions live here, one per
// connecting session. Safe from any thread: connecting workers wait in verify_host_key,
// the main thread answers through accept/reject, which never wait.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_records.h"
#include "records/session_records.h"
#include "services/ssh/host_key.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class SessionEventSink;

class HostKeyTrust {
 public:
  HostKeyTrust(db::DbPool pool, std::chrono::milliseconds answer_wait);

  // The keys stored for an address; a store that cannot be read counts as none.
  std::vector<KnownHost> stored_keys(std::string_view address) const;
  // `prompt` carries session id, address (format_host_port), port and the key's texts.
  HostKeyDecision verify_host_key(HostKeyPrompt prompt, SessionEventSink& events);

  Result<void> accept_host_key(std::string_view session_id) { return answer(session_id, HostKeyDecision::kAccept); }
  Result<void> reject_host_key(std::string_view session_id) { return answer(session_id, HostKeyDecision::kReject); }
  // At exit: every pending question is answered with kClosing, and a key that would need
  // a question from now on gets kClosing without one.
  void stop_asking();

 private:
  Result<void> answer(std::string_view session_id, HostKeyDecision decision);
  void record(const HostKeyPrompt& prompt) const;

  db::DbPool pool_;
  std::chrono::milliseconds answer_wait_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::unordered_map<std::string, std::shared_ptr<std::promise<HostKeyDecision>>> pending_;
};

}  // namespace korvelt
