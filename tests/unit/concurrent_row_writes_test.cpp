/*
 * Runs several writers of the same stored data at once and then reads it back, to show that no
 * writer wipes out what another one wrote. The settings and the environment names are written by
 * commands sent through call_together, which returns once all callers have ended; the model lists
 * of many providers are stored by direct calls on the pool. Each writer sets a part of its own, so
 * the expected end state is the same whatever order the threads run in.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/ai/store/ai_settings_store.h"
#include "tests/unit/ai_settings_test_fixture.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

struct Call {
  const char* command;
  json args;
};

// Every call is dispatched from a thread of its own, so they run side by side.
std::vector<testing_support::Answer> call_together(testing_support::CoreHarness& core, const std::vector<Call>& calls) {
  // Sized before a thread starts: each thread assigns only its own element and the vector never
  // grows, so no lock is needed.
  std::vector<testing_support::Answer> answers(calls.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // `i` is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined before the return.
    callers.emplace_back([&, i] { answers[i] = core.call(calls[i].command, calls[i].args.dump()); });
  }
  for (auto& caller : callers) caller.join();
  return answers;
}

json settings_input(json fields) {
  // Gives every update the same three flags, so calls running together differ only in `fields`.
  json input = {{"enabled", true}, {"localOnly", false}, {"previewContext", true}};
  input.update(fields);
  return {{"input", input}};
}

class ConcurrentSettingsWritesTest : public testing_support::AiSettingsTest {};

TEST_F(ConcurrentSettingsWritesTest, UpdatesAndRememberedListsRunningTogetherAreAllKept) {
  // Several rounds, each with fresh values, so a lost update has many chances to show.
  for (int round = 0; round < 5; ++round) {
    const std::string tag = std::to_string(round);
    // Six updates each set a different field, and the seventh call makes the core remember the
    // provider's model list in the same config.
    const auto answers = call_together(
        core, {{"ai_settings_update", settings_input({{"includeHostNotes", round % 2 == 0}})},
               {"ai_settings_update", settings_input({{"contextCharBudget", 5000 + round}})},
               {"ai_settings_update", settings_input({{"modeModels", {{"ask", "m" + tag}}}})},
               {"ai_settings_update", settings_input({{"openaiCompatibleBaseUrl", "http://127.0.0.1:9/" + tag}})},
               {"ai_settings_update", settings_input({{"openaiCompatibleModel", "model-" + tag}})},
               {"ai_settings_update", settings_input({{"redactionMode", "mode-" + tag}})},
               {"ai_provider_list_models", {{"provider", "echo"}}}});
    for (const auto& answer : answers) ASSERT_TRUE(answer.ok) << answer.body;
    const auto stored = ok("ai_settings_get");
    EXPECT_EQ(stored["redactionMode"], "mode-" + tag);
    // The whole config is compared, so an extra key fails as well as a lost one. No call here
    // sends autoContinueAfterPlan, yet it is expected as true.
    const json expected_config = {{"providerModels", {{"echo", {"echo"}}}},
                                  {"includeHostNotes", round % 2 == 0},
                                  {"contextCharBudget", 5000 + round},
                                  {"modeModels", {{"ask", "m" + tag}}},
                                  {"openaiCompatibleBaseUrl", "http://127.0.0.1:9/" + tag},
                                  {"openaiCompatibleModel", "model-" + tag},
                                  {"autoContinueAfterPlan", true}};
    EXPECT_EQ(stored["config"], expected_config) << "round " << round;
    const auto snapshot = orchestrator().provider_snapshot().config;
    EXPECT_EQ(snapshot.openai_compatible_base_url, "http://127.0.0.1:9/" + tag) << "the assistant holds the row";
    EXPECT_EQ(snapshot.openai_compatible_model, "model-" + tag);
    // The remembered list is the same in every round, so one left over from this round would hide
    // its loss in the next.
    sql("UPDATE ai_settings SET config = '{}'");
  }
}

TEST_F(ConcurrentSettingsWritesTest, ListsRememberedTogetherForManyProvidersAreAllKept) {
  constexpr int kProviders = 16;
  std::vector<std::thread> writers;
  // One whole byte per writer: std::vector<bool> packs them into shared words.
  std::vector<char> stored(kProviders, 0);
  for (int i = 0; i < kProviders; ++i) {
    writers.emplace_back([&, i] {
      stored[i] = ai::store_provider_models(pool(), "p" + std::to_string(i), {"m" + std::to_string(i)}).has_value();
    });
  }
  for (auto& writer : writers) writer.join();
  const auto remembered = ok("ai_settings_get")["config"]["providerModels"];
  for (int i = 0; i < kProviders; ++i) {
    EXPECT_TRUE(stored[i]);
    // A lost provider falls back to null here, which fails the comparison and prints its index.
    EXPECT_EQ(remembered.value("p" + std::to_string(i), json()), json::array({"m" + std::to_string(i)})) << i;
  }
}

class ConcurrentMcpWritesTest : public testing_support::McpTest {};

TEST_F(ConcurrentMcpWritesTest, EnvironmentNamesAddedTogetherAreAllListed) {
  const auto created = ok("mcp_servers_create", {{"input", {{"name", "Files"}, {"command", "python3"}}}});
  const std::string id = created["id"];
  constexpr int kNames = 8;
  for (int round = 0; round < 3; ++round) {
    std::vector<Call> calls;
    for (int i = 0; i < kNames; ++i) {
      calls.push_back({"mcp_env_set_key",
                       {{"serverId", id}, {"key", "VAR_" + std::to_string(round) + "_" + std::to_string(i)},
                        {"value", "v"}}});
    }
    for (const auto& answer : call_together(core, calls)) ASSERT_TRUE(answer.ok) << answer.body;
    const auto server = ok("mcp_servers_list")[0];
    // Names of earlier rounds stay, so the count grows from 8 to 16 to 24.
    EXPECT_EQ(server["envKeys"].size(), static_cast<std::size_t>(kNames * (round + 1))) << server;
  }
}

}  // namespace
}  // namespace korvelt
