#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/clock.h"
#include "services/ai/store/ai_settings_store.h"
#include "storage/database_setup.h"
#include "tests/unit/ai_settings_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::AiSettingsTest;
using json = nlohmann::json;

json update_input(json fields) {
  json input = {{"enabled", true}, {"localOnly", false}, {"previewContext", true}};
  input.update(fields);
  return {{"input", input}};
}

TEST_F(AiSettingsTest, AFreshDatabaseAnswersWithTheDefaultsAndStoresAnEmptyDocument) {
  const auto before = now_unix_seconds().value();
  auto settings = ok("ai_settings_get");
  EXPECT_GE(settings["updatedAt"].get<std::int64_t>(), before - 5) << "the time of the insert";
  settings.erase("updatedAt");
  EXPECT_EQ(settings, json::parse(R"({"id":"default","enabled":false,"defaultProvider":null,"defaultModel":null,
      "localOnly":false,"previewContext":true,"redactionMode":"strict","config":{"providerModels":{},
      "includeHostNotes":false,"contextCharBudget":16000,"modeModels":{},"openaiCompatibleBaseUrl":"",
      "openaiCompatibleModel":"local","autoContinueAfterPlan":true}})"));
  EXPECT_EQ(stored_config(), json::object()) << "the row holds {} until the first save";
  EXPECT_EQ(count("ai_settings"), 1);
}

TEST_F(AiSettingsTest, AnUpdateMergesEachValueByItsRule) {
  const struct {
    const char* reason;
    json fields;
    json expected;  // members of the reply (config members under "config")
  } cases[] = {
      {"a budget of 0 is raised to the minimum", {{"contextCharBudget", 0}}, {{"config", {{"contextCharBudget", 4000}}}}},
      {"the minimum itself", {{"contextCharBudget", 4000}}, {{"config", {{"contextCharBudget", 4000}}}}},
      {"just above the minimum", {{"contextCharBudget", 4001}}, {{"config", {{"contextCharBudget", 4001}}}}},
      {"no upper bound", {{"contextCharBudget", 250000}}, {{"config", {{"contextCharBudget", 250000}}}}},
      {"provider trimmed, model fitted to it", {{"defaultProvider", " openai "}},
       {{"defaultProvider", "openai"}, {"defaultModel", "gpt-4o-mini"}}},
      {"a built-in model is kept", {{"defaultProvider", "openai"}, {"defaultModel", "gpt-4o"}},
       {{"defaultProvider", "openai"}, {"defaultModel", "gpt-4o"}}},
      {"a model outside the built-in list is replaced", {{"defaultProvider", "openai"}, {"defaultModel", "gpt-4"}},
       {{"defaultModel", "gpt-4o-mini"}}},
      {"anthropic's preferred model",
       {{"defaultProvider", "anthropic"}, {"defaultModel", "claude-sonnet-4-20250514"}},
       {{"defaultModel", "claude-3-5-haiku-latest"}}},
      {"a blank provider drops the model", {{"defaultProvider", "  "}, {"defaultModel", "gpt-4o"}},
       {{"defaultProvider", nullptr}, {"defaultModel", nullptr}}},
      {"an absent provider drops the model", {{"defaultModel", "gpt-4o"}},
       {{"defaultProvider", nullptr}, {"defaultModel", nullptr}}},
      {"an unknown provider keeps a trimmed model", {{"defaultProvider", "custom"}, {"defaultModel", " m1 "}},
       {{"defaultProvider", "custom"}, {"defaultModel", "m1"}}},
      {"an unknown provider without a model gets echo", {{"defaultProvider", "custom"}},
       {{"defaultModel", "echo"}}},
      {"a blank compatible model is local", {{"openaiCompatibleModel", "   "}},
       {{"config", {{"openaiCompatibleModel", "local"}}}}},
      {"the compatible base URL is trimmed", {{"openaiCompatibleBaseUrl", " http://127.0.0.1:9/v1 "}},
       {{"config", {{"openaiCompatibleBaseUrl", "http://127.0.0.1:9/v1"}}}}},
      {"a mode without a model is dropped", {{"modeModels", {{"ask", " gpt-4o"}, {"fix", "  "}}}},
       {{"config", {{"modeModels", {{"ask", " gpt-4o"}}}}}}},
      {"any redaction mode is stored verbatim", {{"redactionMode", " Off! "}}, {{"redactionMode", " Off! "}}},
      {"the switches come from the input", {{"enabled", false}, {"localOnly", true}, {"previewContext", false}},
       {{"enabled", false}, {"localOnly", true}, {"previewContext", false}}},
  };
  for (const auto& c : cases) {
    const auto reply = ok("ai_settings_update", update_input(c.fields));
    for (const auto& [key, value] : c.expected.items()) {
      if (key == "config") {
        for (const auto& [inner, expected] : value.items()) EXPECT_EQ(reply["config"][inner], expected) << c.reason;
      } else {
        EXPECT_EQ(reply[key], value) << c.reason;
      }
    }
    EXPECT_EQ(ok("ai_settings_get"), reply) << c.reason << ": a later read gives what the update answered";
  }
}

TEST_F(AiSettingsTest, AbsentValuesKeepWhatIsStoredAndAnEmptyMapClearsModeModels) {
  ok("ai_settings_update", update_input({{"redactionMode", "lenient"},
                                         {"includeHostNotes", true},
                                         {"contextCharBudget", 9000},
                                         {"modeModels", {{"ask", "gpt-4o"}}},
                                         {"openaiCompatibleBaseUrl", "http://127.0.0.1:9"},
                                         {"openaiCompatibleModel", "llama"}}));
  auto kept = ok("ai_settings_update", update_input({{"redactionMode", nullptr}, {"openaiCompatibleBaseUrl", nullptr}}));
  EXPECT_EQ(kept["redactionMode"], "lenient");
  EXPECT_EQ(kept["config"], json::parse(R"({"providerModels":{},"includeHostNotes":true,"contextCharBudget":9000,
      "modeModels":{"ask":"gpt-4o"},"openaiCompatibleBaseUrl":"http://127.0.0.1:9","openaiCompatibleModel":"llama",
      "autoContinueAfterPlan":true})"));
  EXPECT_EQ(stored_config(), kept["config"]) << "a save writes the whole document";
  EXPECT_EQ(ok("ai_settings_update", update_input({{"modeModels", json::object()}}))["config"]["modeModels"],
            json::object());
}

TEST_F(AiSettingsTest, RememberedModelsDecideWhichDefaultModelIsKept) {
  set_stored_config({{"providerModels", {{"openai", {"gpt-4"}}}}, {"autoContinueAfterPlan", false}});
  const auto reply = ok("ai_settings_update", update_input({{"defaultProvider", "openai"}, {"defaultModel", "gpt-4"}}));
  EXPECT_EQ(reply["defaultModel"], "gpt-4");
  EXPECT_EQ(reply["config"]["providerModels"], json::parse(R"({"openai":["gpt-4"]})")) << "not changeable here";
  EXPECT_EQ(reply["config"]["autoContinueAfterPlan"], false) << "not changeable here";
}

TEST_F(AiSettingsTest, AStoredDocumentThatDoesNotReadGivesTheDefaults) {
  const struct {
    const char* reason;
    json stored;
    std::uint32_t budget;
    bool host_notes;
  } cases[] = {
      {"a budget of the wrong type drops the whole document", {{"contextCharBudget", "9000"}, {"includeHostNotes", true}},
       16000, false},
      {"a key of another name is skipped", {{"contextCharBudget", 9000}, {"theme", "dark"}}, 9000, false},
      {"a document of another shape", json::array({1, 2}), 16000, false},
  };
  for (const auto& c : cases) {
    set_stored_config(c.stored);
    const auto config = ok("ai_settings_get")["config"];
    EXPECT_EQ(config["contextCharBudget"], c.budget) << c.reason;
    EXPECT_EQ(config["includeHostNotes"], c.host_notes) << c.reason;
    EXPECT_EQ(config["openaiCompatibleModel"], "local") << c.reason;
  }
}

TEST_F(AiSettingsTest, AnUpdateHandsTheEndpointAndDefaultsToTheAssistant) {
  ok("ai_settings_update", update_input({{"defaultProvider", "echo"},
                                         {"openaiCompatibleBaseUrl", " http://127.0.0.1:9/v1"},
                                         {"openaiCompatibleModel", " llama "}}));
  const auto snapshot = orchestrator().provider_snapshot();
  EXPECT_EQ(snapshot.config.openai_compatible_base_url, "http://127.0.0.1:9/v1");
  EXPECT_EQ(snapshot.config.openai_compatible_model, "llama");
  EXPECT_EQ(snapshot.defaults.default_provider, "echo");
  EXPECT_EQ(snapshot.defaults.default_model, "echo");
}

TEST_F(AiSettingsTest, AFailedSaveIsADatabaseErrorAndAppliesNothing) {
  ok("ai_settings_get");
  sql("CREATE TRIGGER refuse_settings BEFORE UPDATE ON ai_settings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(rejected("ai_settings_update", update_input({{"openaiCompatibleBaseUrl", "http://127.0.0.1:9"}})),
            error("DATABASE", "The local database operation failed. Please try again."));
  EXPECT_EQ(orchestrator().provider_snapshot().config.openai_compatible_base_url, "");
}

TEST_F(AiSettingsTest, AnInputWithoutItsSwitchesNeverReachesTheCommand) {
  const auto answer = core.call("ai_settings_update", R"({"input":{"enabled":true,"localOnly":false}})");
  ASSERT_TRUE(answer.handled);
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(json::parse(answer.body).is_string()) << "the bridge's own message: " << answer.body;
}

// Start-up loads the row into the assistant before any command changes it.
class AiSettingsStartupTest : public ::testing::Test {
 protected:
  testing_support::CoreHarness core{false};
  std::shared_ptr<testing_support::MemoryCredentialBackend> backend =
      std::make_shared<testing_support::MemoryCredentialBackend>();

  void start() {
    core.app().registry().put<SecretStore>(std::make_shared<KeyringSecretStore>("Korvelt", backend));
    ASSERT_TRUE(setup_app(core.app()));
    // Every task posted by the setup hook has run once the pools are joined.
    core.app().join_workers();
  }
  const db::DbPool& pool() { return core.app().registry().find<AppState>()->pool; }
};

TEST_F(AiSettingsStartupTest, TheStoredSettingsReachTheAssistant) {
  {
    auto earlier = init_database();
    ASSERT_TRUE(earlier);
    ASSERT_TRUE(earlier->pool.execute(
        "INSERT INTO ai_settings (id, default_provider, default_model, config, updated_at) VALUES "
        "('default', 'openai', 'gpt-4o', '{\"openaiCompatibleBaseUrl\":\"http://127.0.0.1:9\","
        "\"openaiCompatibleModel\":\" \"}', 1)"));
    earlier->pool.close();
  }
  start();
  const auto snapshot = core.app().registry().find<ai::AiOrchestrator>()->provider_snapshot();
  EXPECT_EQ(snapshot.config.openai_compatible_base_url, "http://127.0.0.1:9");
  EXPECT_EQ(snapshot.config.openai_compatible_model, "local") << "a blank model is the default one";
  EXPECT_EQ(snapshot.defaults.default_provider, "openai");
  EXPECT_EQ(snapshot.defaults.default_model, "gpt-4o");
}

TEST_F(AiSettingsStartupTest, AFreshDatabaseGetsTheDefaultRow) {
  start();
  auto rows = pool().fetch_optional("SELECT config, enabled FROM ai_settings WHERE id = 'default'",
                                    [](db::RowReader& row) { return row.finish(row.text("config")); });
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(**rows, "{}");
  EXPECT_FALSE(core.app().registry().find<ai::AiOrchestrator>()->provider_snapshot().defaults.default_provider);
}

TEST(AiSettingsStoreTest, FirstReadersRacingOnAFreshDatabaseAllSucceed) {
  testing_support::CoreHarness core{false};
  auto state = open_database(core.data_dir());
  ASSERT_TRUE(state);
  constexpr int kReaders = 8;
  std::vector<Result<AiSettings>> results(kReaders, fail(AppError::database()));
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] { results[i] = ai::load_ai_settings(state->pool); });
  }
  for (auto& reader : readers) reader.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result) << "a second insert of the row must not fail the read: " << result.error().message;
    EXPECT_EQ(result->redaction_mode, "strict");
  }
  state->pool.close();
}

}  // namespace
}  // namespace korvelt
