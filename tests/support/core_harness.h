#pragma once
// Runs the core the way the page does: commands by name with JSON text, answered through
// the dispatcher, with a recording event sink. Each harness has its own data folder.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"

namespace korvelt::testing_support {

struct Answer {
  bool handled = false;
  bool ok = false;
  std::string body;  // JSON text of the result or of the rejection
};

// Dispatches one command and returns at once; the answer comes through the future (at
// once, not handled, for an unknown name).
// `list_form` set: the call may answer a list as a table, as the page's bridge takes it.
std::future<Answer> start_call(const Dispatcher& dispatcher, std::string_view command, std::string args_json,
                               std::shared_ptr<ListForm> list_form = nullptr);
// Dispatches one command and waits for its answer, as the page's invoke does.
Answer call_and_wait(const Dispatcher& dispatcher, std::string_view command, std::string args_json);

class CoreHarness {
 public:
  // `run_setup` false leaves the registry empty (no shared objects registered).
  explicit CoreHarness(bool run_setup = true, unsigned worker_threads = 8);
  ~CoreHarness();

  Answer call(std::string_view command, std::string args_json = "{}", std::shared_ptr<ListForm> list_form = nullptr);
  std::future<Answer> start_call(std::string_view command, std::string args_json = "{}");
  // Dispatches every call before waiting for any, so the asynchronous ones run side by side.
  std::vector<Answer> call_all(std::string_view command, const std::vector<std::string>& args_json);

  App& app() { return *app_; }
  RecordingEventSink& events() { return *events_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  std::filesystem::path data_dir_;
  std::optional<std::string> previous_data_dir_;
  std::shared_ptr<RecordingEventSink> events_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace korvelt::testing_support
