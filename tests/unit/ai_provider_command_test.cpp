#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "records/ai_status_record_writers.h"
#include "app/reply_body.h"
#include "services/ai/orchestrator.h"
#include "storage/database_setup.h"
#include "tests/support/log_capture.h"
#include "tests/unit/ai_settings_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::AiSettingsTest;
using testing_support::http_answer;
using testing_support::LogCapture;
using json = nlohmann::json;

std::string model_list(const std::vector<std::string>& ids) {
  json data = json::array();
  for (const auto& id : ids) data.push_back({{"id", id}});
  return json{{"object", "list"}, {"data", data}}.dump();
}

json provider_args(std::string_view provider) { return {{"provider", provider}}; }

TEST_F(AiSettingsTest, AFreshStatusListsTheSixProvidersWithoutKeys) {
  EXPECT_EQ(ok("ai_status"), json::parse(R"json({"enabled":false,"localOnly":false,"providers":[
      {"id":"openai","label":"OpenAI","needsApiKey":true,"defaultModel":"gpt-4o-mini",
       "models":["gpt-4o-mini","gpt-4o","gpt-4-turbo","o4-mini"]},
      {"id":"anthropic","label":"Anthropic","needsApiKey":true,"defaultModel":"claude-3-5-haiku-latest",
       "models":["claude-3-5-haiku-latest","claude-3-5-sonnet-latest"]},
      {"id":"openrouter","label":"OpenRouter","needsApiKey":true,"defaultModel":"openai/gpt-4o-mini",
       "models":["openai/gpt-4o-mini","anthropic/claude-3-5-haiku","google/gemini-2.0-flash-exp:free"]},
      {"id":"openai_compatible","label":"OpenAI-compatible","needsApiKey":false,"defaultModel":"local",
       "models":["local"]},
      {"id":"gemini","label":"Google Gemini","needsApiKey":true,"defaultModel":"gemini-2.0-flash",
       "models":["gemini-2.0-flash","gemini-1.5-pro","gemini-1.5-flash"]},
      {"id":"echo","label":"Echo (offline)","needsApiKey":false,"defaultModel":"echo","models":["echo"]}],
      "providersWithKeys":[]})json"));
  EXPECT_EQ(count("ai_settings"), 1);
}

TEST_F(AiSettingsTest, SavedKeysAreReportedInProviderOrderAndNeverShown) {
  store_key(" openai ", "  sk-openai  ");
  EXPECT_EQ(backend->bytes_of("ai:openai.Korvelt"), "sk-openai");
  store_key("gemini", "g-key");
  store_key("openai", "sk-newer");
  for (const char* keyless : {"echo", "openai_compatible", "custom"}) store_key(keyless, "stored-anyway");
  EXPECT_EQ(backend->bytes_of("ai:custom.Korvelt"), "stored-anyway");
  backend->clear_calls();
  const auto status = ok("ai_status");
  EXPECT_EQ(status["providersWithKeys"], json::parse(R"(["openai","gemini"])"));
  std::vector<std::string> read;
  for (const auto& call : backend->calls()) read.push_back(call.target);
  EXPECT_EQ(read, (std::vector<std::string>{"ai:openai.Korvelt", "ai:anthropic.Korvelt", "ai:openrouter.Korvelt",
                                            "ai:gemini.Korvelt"}))
      << "only the four providers that need a key are probed";
  EXPECT_EQ(status.dump().find("sk-"), std::string::npos) << "a key never reaches the page";

  EXPECT_TRUE(ok("ai_provider_clear_key", provider_args(" gemini")).is_null());
  EXPECT_TRUE(ok("ai_provider_clear_key", provider_args("anthropic")).is_null()) << "nothing saved is no failure";
  EXPECT_EQ(ok("ai_status")["providersWithKeys"], json::parse(R"(["openai"])"));
}

TEST_F(AiSettingsTest, KeyCommandsRefuseBlankInputAndPassKeychainFailuresOn) {
  store_key("openai", "sk-old");
  backend->inject(testing_support::MemoryCredentialBackend::Operation::kWrite, "",
                  CredentialFailure::platform_failure("daemon gone"), -1);
  const struct {
    const char* reason;
    const char* command;
    json args;
    const char* code;
  } cases[] = {
      {"a blank key", "ai_provider_set_key", {{"provider", "openai"}, {"apiKey", " \t "}}, "VALIDATION"},
      {"a blank provider comes first", "ai_provider_set_key", {{"provider", " "}, {"apiKey", " "}}, "VALIDATION"},
      {"a blank provider to clear", "ai_provider_clear_key", {{"provider", ""}}, "VALIDATION"},
      {"the keyring refuses the write", "ai_provider_set_key", {{"provider", "openai"}, {"apiKey", "sk-new"}},
       "KEYCHAIN"},
  };
  for (const auto& c : cases) {
    const auto refused = rejected(c.command, c.args);
    EXPECT_EQ(refused["code"], c.code) << c.reason << ": " << refused;
  }
  EXPECT_EQ(rejected("ai_provider_set_key", {{"provider", "openai"}, {"apiKey", ""}})["message"],
            "API key cannot be empty.");
  EXPECT_EQ(rejected("ai_provider_set_key", {{"provider", "\u3000"}, {"apiKey", "k"}})["message"],
            "Provider is required.");
  EXPECT_EQ(backend->bytes_of("ai:openai.Korvelt"), "sk-old") << "a failed set leaves the earlier key";
  const auto missing = core.call("ai_provider_set_key", R"({"provider":"openai"})");
  EXPECT_TRUE(json::parse(missing.body).is_string()) << "a missing apiKey is the bridge's refusal: " << missing.body;
}

TEST_F(AiSettingsTest, RememberedModelListsReplaceTheBuiltInOnes) {
  set_stored_config({{"providerModels",
                      {{"openai", {"gpt-4-turbo", "gpt-4o"}}, {"gemini", {"gemini-1.5-pro"}}, {"anthropic", json::array()}}}});
  const auto providers = ok("ai_status")["providers"];
  EXPECT_EQ(providers[0]["models"], json::parse(R"(["gpt-4-turbo","gpt-4o"])"));
  EXPECT_EQ(providers[0]["defaultModel"], "gpt-4o") << "the first of the preference list that is offered";
  EXPECT_EQ(providers[4]["defaultModel"], "gemini-1.5-pro") << "no preference list: the first model";
  EXPECT_EQ(providers[1]["models"].size(), 2u) << "an empty list keeps the built-in one";
}

TEST(ProviderModelsResultTest, NoSuggestedModelIsWrittenAsNull) {
  EXPECT_EQ(json_reply_body(ProviderModelsResult{true, {}, std::nullopt}).value(),
            R"({"ok":true,"models":[],"defaultModel":null})");
}

// A keyring whose reads wait until the test lets them go, or fail outright.
class StalledSecretStore final : public SecretStore {
 public:
  explicit StalledSecretStore(bool throw_on_read = false) : throw_on_read_(throw_on_read) {}

  Result<void> set(const SecretRef&, std::string_view) const override { return {}; }
  Result<std::string> get(const SecretRef&) const override {
    if (throw_on_read_) throw std::runtime_error("keyring daemon vanished");
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return open_; });
    ++answered_;
    return std::string("sk-late");
  }
  Result<void> remove(const SecretRef&) const override { return {}; }
  bool exists(const SecretRef&) const override { return true; }

  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  int answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  bool throw_on_read_;
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool open_ = false;
  mutable int answered_ = 0;
};

class AiStatusStalledKeyringTest : public AiSettingsTest {
 protected:
  AiStatusStalledKeyringTest() : AiStatusStalledKeyringTest(std::make_shared<StalledSecretStore>()) {}
  explicit AiStatusStalledKeyringTest(std::shared_ptr<StalledSecretStore> stalled)
      : AiSettingsTest(Options{stalled, std::chrono::milliseconds(50)}), store(std::move(stalled)) {}
  // The abandoned probe must end before the pools are joined.
  ~AiStatusStalledKeyringTest() override { store->release(); }

  std::shared_ptr<StalledSecretStore> store;
};

TEST_F(AiStatusStalledKeyringTest, AKeyringThatDoesNotAnswerGivesTheStatusWithoutKeys) {
  LogCapture log;
  const auto status = ok("ai_status");
  EXPECT_EQ(store->answered(), 0) << "the reply came while the keyring was still silent";
  EXPECT_EQ(status["providersWithKeys"], json::array());
  EXPECT_EQ(status["providers"].size(), 6u);
  const auto warned = log.matching("AI keychain probe timed out; showing settings without saved keys");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("WARN"), std::string::npos);
}

class AiStatusFailingKeyringTest : public AiSettingsTest {
 protected:
  AiStatusFailingKeyringTest() : AiSettingsTest(Options{std::make_shared<StalledSecretStore>(true)}) {}
};

TEST_F(AiStatusFailingKeyringTest, AProbeThatFailsIsLoggedAndShowsNoKeys) {
  LogCapture log;
  EXPECT_EQ(ok("ai_status")["providersWithKeys"], json::array());
  const auto warned = log.matching("AI keychain probe failed");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("keyring daemon vanished"), std::string::npos) << warned[0];
}

TEST_F(AiSettingsTest, ModelListsAndTestsAnswerByProvider) {
  store_key("gemini", "g-key");
  const struct {
    const char* reason;
    const char* provider;
    const char* list_message;  // empty: resolves
    const char* test_message;
  } cases[] = {
      {"an unknown id", "foo", "Unknown provider: foo", "Unknown provider: foo"},
      {"ids are compared with their case", " OpenAI ", "Unknown provider: OpenAI", "Unknown provider: OpenAI"},
      {"gemini has no catalogue, key or not", "gemini", "Unknown provider: gemini", "Unknown provider: gemini"},
      {"openai without a key: the catalogue's sentence for both", "openai", "Add an OpenAI API key in AI Settings.",
       "Add an OpenAI API key in AI Settings."},
      {"a blank compatible base URL", "openai_compatible", "Base URL is empty.",
       "Set a base URL for the OpenAI-compatible provider."},
      {"a blank id first of all", " \t", "Provider is required.", "Provider is required."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected("ai_provider_list_models", provider_args(c.provider))["message"], c.list_message) << c.reason;
    EXPECT_EQ(rejected("ai_provider_test", provider_args(c.provider))["message"], c.test_message) << c.reason;
  }
  EXPECT_EQ(stored_config(), json::object()) << "a failed fetch remembers nothing";
  EXPECT_TRUE(server.requests().empty());

  EXPECT_EQ(ok("ai_provider_list_models", provider_args("echo")), json::parse(R"(["echo"])"));
  EXPECT_EQ(ok("ai_provider_test", provider_args(" echo ")),
            json::parse(R"({"ok":true,"models":["echo"],"defaultModel":"echo"})"));
  EXPECT_EQ(stored_config()["providerModels"], json::parse(R"({"echo":["echo"]})"));
}

TEST_F(AiSettingsTest, ATestSuggestsTheProvidersPreferredModelAndRemembersTheList) {
  store_key("openai", "sk-openai");
  server.add(http_answer(200, model_list({"gpt-4o", "gpt-4o-mini", "text-embedding-3-small"})));
  ok("ai_provider_list_models", provider_args("echo"));
  EXPECT_EQ(ok("ai_provider_test", provider_args(" openai ")),
            json::parse(R"({"ok":true,"models":["gpt-4o","gpt-4o-mini"],"defaultModel":"gpt-4o-mini"})"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/models");
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-openai");
  EXPECT_EQ(stored_config()["providerModels"], json::parse(R"({"echo":["echo"],"openai":["gpt-4o","gpt-4o-mini"]})"));

  server.add(http_answer(200, model_list({"o4-mini"})));
  EXPECT_EQ(ok("ai_provider_list_models", provider_args("openai")), json::parse(R"(["o4-mini"])"));
  EXPECT_EQ(stored_config()["providerModels"], json::parse(R"({"echo":["echo"],"openai":["o4-mini"]})"))
      << "a second fetch replaces the list; other lists stay";
  EXPECT_EQ(ok("ai_status")["providers"][0]["models"], json::parse(R"(["o4-mini"])"));
}

TEST_F(AiSettingsTest, ACompatibleServerIsAskedAtTheConfiguredURLWithoutAToken) {
  ok("ai_settings_update", {{"input", {{"enabled", true}, {"localOnly", true}, {"previewContext", true},
                                       {"openaiCompatibleBaseUrl", server.url("/v1/")}}}});
  server.add(http_answer(200, model_list({"qwen", "llama", "qwen"})));
  EXPECT_EQ(ok("ai_provider_test", provider_args("openai_compatible")),
            json::parse(R"({"ok":true,"models":["llama","qwen"],"defaultModel":"llama"})"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/models");
  EXPECT_FALSE(server.requests()[0].has_header("authorization"));
}

TEST_F(AiSettingsTest, LocalOnlyModeFetchesNoCloudCatalogue) {
  store_key("openai", "sk-openai");
  store_key("openrouter", "sk-or");
  server.add(http_answer(200, model_list({"gpt-4o"})));
  ok("ai_settings_update", {{"input", {{"enabled", true}, {"localOnly", true}, {"previewContext", true}}}});
  for (const char* provider : {"openai", "openrouter", "anthropic"}) {
    for (const char* command : {"ai_provider_list_models", "ai_provider_test"}) {
      const auto refused = rejected(command, provider_args(provider));
      EXPECT_EQ(refused["code"], "VALIDATION") << command << " " << provider;
      EXPECT_TRUE(refused["message"].get<std::string>().starts_with("Local-only mode is on, so ")) << refused;
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiSettingsTest, AFetchWhoseListCannotBeRememberedFails) {
  ok("ai_settings_get");
  sql("CREATE TRIGGER refuse_settings BEFORE UPDATE ON ai_settings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto database = error("DATABASE", "The local database operation failed. Please try again.");
  EXPECT_EQ(rejected("ai_provider_list_models", provider_args("echo")), database);
  EXPECT_EQ(rejected("ai_provider_test", provider_args("echo")), database);
}

// The assistant without a secret store: every key-dependent command says so.
TEST(AiProviderCommandsWithoutKeyringTest, EachCommandReportsTheMissingKeyring) {
  testing_support::CoreHarness core{false};
  auto state = init_database();
  ASSERT_TRUE(state);
  auto app_state = std::make_shared<AppState>(std::move(*state));
  core.app().registry().put(app_state);
  core.app().registry().put(ai::new_ai_orchestrator({app_state->pool, ai::make_provider_services(nullptr), {}, {}, {}, {}}));
  const struct {
    const char* command;
    json args;
    const char* message;
  } cases[] = {
      {"ai_provider_set_key", {{"provider", "openai"}, {"apiKey", "k"}}, "Keyring is not initialised."},
      {"ai_provider_clear_key", {{"provider", "openai"}}, "Keyring is not initialised."},
      {"ai_status", json::object(), "Keyring is not initialised."},
      {"ai_provider_list_models", {{"provider", "echo"}}, "Keyring is not initialised."},
      {"ai_provider_test", {{"provider", "echo"}}, "Keyring is not initialised."},
      {"ai_provider_test", {{"provider", ""}}, "Provider is required."},
  };
  for (const auto& c : cases) {
    const auto answer = core.call(c.command, c.args.dump());
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(json::parse(answer.body)["message"], c.message) << c.command << ": " << answer.body;
  }
  app_state->pool.close();
}

}  // namespace
}  // namespace korvelt
