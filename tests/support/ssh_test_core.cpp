/*
 * Assembles an app with database, secret store, SSH and local-terminal services, and drives it
 * through its dispatcher. The constructor puts the shared parts into the app's registry, and the
 * destructor stops the work before it releases them. Commands go in as a name with JSON text;
 * results come back as an answer or as events in one recording sink. The waiting helpers poll that
 * sink every 5 ms until something matches or the deadline passes.
 */
#include "tests/support/ssh_test_core.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "base/base64.h"
#include "services/lifecycle.h"
#include "services/local_pty/local_pty_service.h"
#include "services/ssh/ssh_service.h"
#include "storage/database_setup.h"
#include "tests/support/test_ssh_server.h"
#include "tests/support/temp_dir.h"

namespace korvelt::testing_support {

namespace {

}  // namespace

Result<void> MemorySecretStore::set(const SecretRef& ref, std::string_view value) const {
  std::lock_guard lock(mutex_);
  // Values are keyed by account alone, so references with the same account share one entry, and a
  // later set replaces the earlier value.
  values_[ref.account] = std::string(value);
  return {};
}

Result<std::string> MemorySecretStore::get(const SecretRef& ref) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(ref.account);
  if (it == values_.end()) return fail(AppError::not_found("Secret"));
  return it->second;
}

Result<void> MemorySecretStore::remove(const SecretRef& ref) const {
  std::lock_guard lock(mutex_);
  // Removing an absent account succeeds as well.
  values_.erase(ref.account);
  return {};
}

bool MemorySecretStore::exists(const SecretRef& ref) const {
  std::lock_guard lock(mutex_);
  return values_.contains(ref.account);
}

SshTimings short_test_timings() {
  SshTimings timings;
  timings.connect_limit = std::chrono::seconds(5);
  timings.host_key_wait = std::chrono::seconds(5);
  timings.login_step_limit = std::chrono::seconds(10);
  timings.shutdown_deadline = std::chrono::milliseconds(500);
  return timings;
}

SshTestCore::SshTestCore(SshTimings timings, std::optional<OutputFlowMarks> flow) : data_dir_(make_temp_dir("ssh-test")) {
  events_ = std::make_shared<RecordingEventSink>();
  app_ = std::make_unique<App>(events_, 8);
  // Without marks no flow object is registered, and flow() returns null.
  if (flow) {
    flow_ = std::make_shared<OutputFlow>(*flow);
    app_->registry().put(flow_);
  }
  dispatcher_ = std::make_unique<Dispatcher>(*app_);
  register_all_commands(*dispatcher_);
  auto opened = open_database(data_dir_);
  if (!opened) throw std::runtime_error("database: " + opened.error().message);
  state_ = std::make_shared<AppState>(std::move(*opened));
  secrets_ = std::make_shared<MemorySecretStore>();
  ssh_ = std::make_shared<SshService>(*app_, secrets_, state_->pool, timings);
  ptys_ = std::make_shared<LocalPtyService>(*app_, LocalPtyOptions{});
  app_->registry().put(state_);
  // The explicit type registers the store under its interface rather than as the in-memory class.
  app_->registry().put<SecretStore>(secrets_);
  app_->registry().put(ssh_);
  app_->registry().put(ptys_);
}

SshTestCore::~SshTestCore() {
  // Exit handling and the join run while the dispatcher and services still exist. Those were built
  // with a reference to the app, so they are released before it, and the folder goes last.
  handle_exit(*app_);
  app_->join_workers();
  dispatcher_.reset();
  ssh_.reset();
  ptys_.reset();
  app_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(data_dir_, ignored);
}

Answer SshTestCore::connect_with_key(const TestSshServer& server, const std::string& host_id,
                                     const std::string& key_name) {
  const nlohmann::json args = {{"request",
                                {{"hostId", host_id},
                                 {"hostLabel", host_id},
                                 {"address", "127.0.0.1"},
                                 {"port", server.port()},
                                 {"username", server.user()},
                                 {"authMethod", "key"},
                                 {"privateKey", key_name},
                                 {"cols", 80},
                                 {"rows", 24}}}};
  // Prompts of earlier connections stay recorded. If two are there already, only a third one
  // belongs to this call.
  const std::size_t asked_before = events().named("ssh:host-key").size();
  // The connect may wait for the host key to be accepted, so it has to run while this thread
  // watches for the prompt. A blocking call would leave nobody to answer it.
  auto pending = start_call("ssh_connect", args.dump());
  bool answered = false;
  while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    const auto prompts = events().named("ssh:host-key");
    // The prompt remains in the record after it is answered, so the flag keeps the loop from
    // accepting it again on the next pass. If no prompt comes, the loop just waits for the result.
    if (prompts.size() > asked_before && !answered) {
      call("ssh_accept_host_key", nlohmann::json{{"sessionId", *payload_field(prompts.back(), "sessionId")}}.dump());
      answered = true;
    }
  }
  return pending.get();
}

Answer SshTestCore::call(std::string_view command, std::string args_json) {
  return call_and_wait(*dispatcher_, command, std::move(args_json));
}

std::future<Answer> SshTestCore::start_call(std::string_view command, std::string args_json) {
  // The qualification is needed because the member of the same name hides the free function.
  return testing_support::start_call(*dispatcher_, command, std::move(args_json));
}

std::optional<Event> SshTestCore::wait_for(std::string_view name, const std::function<bool(const Event&)>& accept,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Each pass scans the whole record, so an event from before the call can match; `accept` must
    // tell old from new. The deadline is checked after the scan, so even a zero timeout gets one
    // look.
    for (const auto& event : events_->named(name)) {
      if (accept(event)) return event;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string SshTestCore::output_of(std::string_view data_event, std::string_view session_id) {
  std::string out;
  for (const auto& event : events_->named(data_event)) {
    // An event without a session id compares unequal and is skipped.
    if (payload_field(event, "sessionId") != session_id) continue;
    // Each event holds base64 text of its own, so it is decoded before joining; joining first
    // could put padding in the middle. Data that does not decode adds nothing.
    if (auto bytes = base64_decode_strict(payload_field(event, "data").value_or(""))) out += *bytes;
  }
  return out;
}

bool SshTestCore::wait_for_output(std::string_view data_event, std::string_view session_id, std::string_view text,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The output is joined anew on each pass, so text split over events is found: "he" and "llo"
  // match "hello". Empty text matches at once.
  while (output_of(data_event, session_id).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<std::string> payload_field(const Event& event, std::string_view key) {
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // yields nothing.
  const auto payload = nlohmann::json::parse(event.payload, nullptr, false);
  if (!payload.is_object() || !payload.contains(key)) return std::nullopt;
  const auto& value = payload.at(std::string(key));
  // Other types come back as JSON text: the number 22 gives "22", and null gives "null" rather
  // than nothing.
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace korvelt::testing_support
