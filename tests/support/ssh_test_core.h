#pragma once
// The core wired for SSH and local-terminal tests: a temporary database, an in-memory
// secret store, SshService with short injected time limits, LocalPtyService and the
// whole command table, driven by name with JSON text. Events are recorded and can be
// awaited. One per test.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/dispatcher.h"
#include "services/keyring/secret_store.h"
#include "services/ssh/ssh_connect.h"
#include "services/terminal/output_flow.h"
#include "tests/support/core_harness.h"

namespace korvelt {
class SshService;
class LocalPtyService;
struct AppState;
}  // namespace korvelt

namespace korvelt::testing_support {

class TestSshServer;

class MemorySecretStore final : public SecretStore {
 public:
  Result<void> set(const SecretRef& ref, std::string_view value) const override;
  Result<std::string> get(const SecretRef& ref) const override;
  Result<void> remove(const SecretRef& ref) const override;
  bool exists(const SecretRef& ref) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> values_;
};

// Time limits short enough that no test waits out a real one.
SshTimings short_test_timings();

class SshTestCore {
 public:
  // With `flow`, terminal output is held back until acknowledged, as under a page.
  explicit SshTestCore(SshTimings timings = short_test_timings(), std::optional<OutputFlowMarks> flow = std::nullopt);
  ~SshTestCore();

  Answer call(std::string_view command, std::string args_json = "{}");
  // ssh_connect to a server of the tests on 127.0.0.1 as `host_id`, logging in with the key
  // stored as "key:<key_name>" and taking the host key when asked.
  Answer connect_with_key(const TestSshServer& server, const std::string& host_id, const std::string& key_name);
  // Dispatches a command and returns at once; the answer comes through the future.
  std::future<Answer> start_call(std::string_view command, std::string args_json = "{}");

  App& app() { return *app_; }
  RecordingEventSink& events() { return *events_; }
  SshService& ssh() { return *ssh_; }
  LocalPtyService& ptys() { return *ptys_; }
  AppState& state() { return *state_; }
  MemorySecretStore& secrets() { return *secrets_; }
  // Null unless made with flow marks.
  OutputFlow* flow() { return flow_.get(); }

  // Waits until `accept(event)` holds for some recorded event named `name`; returns it.
  std::optional<Event> wait_for(std::string_view name, const std::function<bool(const Event&)>& accept,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Base64-decoded data of every `data_event` event of a session, joined.
  std::string output_of(std::string_view data_event, std::string_view session_id);
  // Waits until the joined output of a session contains `text`.
  bool wait_for_output(std::string_view data_event, std::string_view session_id, std::string_view text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  std::filesystem::path data_dir_;
  std::shared_ptr<RecordingEventSink> events_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<MemorySecretStore> secrets_;
  std::shared_ptr<OutputFlow> flow_;
  std::shared_ptr<SshService> ssh_;
  std::shared_ptr<LocalPtyService> ptys_;
};

// The JSON member `key` of an event payload (strings unquoted), or nothing.
std::optional<std::string> payload_field(const Event& event, std::string_view key);

}  // namespace korvelt::testing_support
