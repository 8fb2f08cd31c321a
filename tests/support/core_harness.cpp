/*
 * Builds an App and a Dispatcher around a fresh temporary data folder and turns the dispatcher's
 * reply callbacks into futures a test can wait on. KORVELT_DATA_DIR points at that folder while
 * the harness lives and gets its earlier value back afterwards. The variable belongs to the whole
 * process, so harnesses that overlap must end in reverse order of their creation.
 */
#include "tests/support/core_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "services/lifecycle.h"
#include "tests/support/temp_dir.h"

namespace korvelt::testing_support {

namespace {

}  // namespace

CoreHarness::CoreHarness(bool run_setup, unsigned worker_threads) : data_dir_(make_temp_dir("test")) {
  if (const char* previous = std::getenv("KORVELT_DATA_DIR")) previous_data_dir_ = previous;
  // Set before the App is built, so that construction and setup already find the test's folder.
  setenv("KORVELT_DATA_DIR", data_dir_.c_str(), 1);
  events_ = std::make_shared<RecordingEventSink>();
  app_ = std::make_unique<App>(events_, worker_threads);
  dispatcher_ = std::make_unique<Dispatcher>(*app_);
  register_all_commands(*dispatcher_);
  if (run_setup) {
    auto setup = setup_app(*app_);
    // A constructor cannot use the ASSERT macros, which return; this marks the test as failed and
    // carries on.
    if (!setup) ADD_FAILURE() << "setup failed: " << setup.error().message;
  }
}

CoreHarness::~CoreHarness() {
  handle_exit(*app_);
  // Workers are joined before the dispatcher and the app go, so none still runs while they are
  // destroyed.
  app_->join_workers();
  dispatcher_.reset();
  app_.reset();
  if (previous_data_dir_) {
    setenv("KORVELT_DATA_DIR", previous_data_dir_->c_str(), 1);
  } else {
    unsetenv("KORVELT_DATA_DIR");
  }
  std::error_code ignored;
  std::filesystem::remove_all(data_dir_, ignored);
}

std::future<Answer> start_call(const Dispatcher& dispatcher, std::string_view command, std::string args_json,
                               std::shared_ptr<ListForm> list_form) {
  // Shared because the reply is copied, which a promise does not allow, and may run after this
  // function has returned.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  auto reply = [promise](bool ok, std::string body) { promise->set_value(Answer{true, ok, std::move(body)}); };
  const bool handled =
      list_form ? dispatcher.dispatch_parsed(command, nlohmann::json::parse(args_json, nullptr, false), reply,
                                             std::move(list_form))
                : dispatcher.dispatch(command, std::move(args_json), reply);
  if (!handled) {
    // A promise takes one value and throws on a second, so this relies on an unhandled command
    // never having called the reply.
    promise->set_value(Answer{});
  }
  return future;
}

Answer call_and_wait(const Dispatcher& dispatcher, std::string_view command, std::string args_json) {
  return start_call(dispatcher, command, std::move(args_json)).get();
}

std::vector<Answer> CoreHarness::call_all(std::string_view command, const std::vector<std::string>& args_json) {
  std::vector<std::future<Answer>> pending;
  for (const auto& args : args_json) pending.push_back(start_call(command, args));
  std::vector<Answer> answers;
  // Answers are collected in the order of the arguments, whichever call finishes first.
  for (auto& answer : pending) answers.push_back(answer.get());
  return answers;
}

Answer CoreHarness::call(std::string_view command, std::string args_json, std::shared_ptr<ListForm> list_form) {
  return testing_support::start_call(*dispatcher_, command, std::move(args_json), std::move(list_form)).get();
}

std::future<Answer> CoreHarness::start_call(std::string_view command, std::string args_json) {
  return testing_support::start_call(*dispatcher_, command, std::move(args_json));
}

}  // namespace korvelt::testing_support
