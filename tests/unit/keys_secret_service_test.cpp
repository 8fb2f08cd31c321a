// The key commands on a real Secret Service, through the dispatcher as the page calls
// them. Runs only under tests/keyring/run_with_secret_service.sh; the unreachable case
// runs everywhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "services/keyring/keyring_secret_store.h"
#include "tests/support/core_harness.h"
#include "tests/support/secret_service_env.h"
#include "tests/support/ssh_keygen_fixture.h"

namespace korvelt {
namespace {

using nlohmann::json;
using testing_support::CoreHarness;

json body_of(const testing_support::Answer& answer) { return json::parse(answer.body); }

TEST(SecretServiceKeyringKeysTest, KeyCommandsKeepPrivateHalvesInTheSystemKeyring) {
  if (!testing_support::on_private_secret_service()) GTEST_SKIP() << "needs tests/keyring/run_with_secret_service.sh";
  CoreHarness core;
  testing_support::SshKeygenFixture keygen;
  const KeyringSecretStore store("Korvelt");

  auto created = core.call("keys_create", R"({"input":{"name":"laptop"}})");
  ASSERT_TRUE(created.ok) << created.body;
  const json key = body_of(created);
  EXPECT_TRUE(store.exists(secret_ref(key["keychainAccount"])));

  auto line = core.call("keys_public_key", json{{"id", key["id"]}}.dump());
  ASSERT_TRUE(line.ok) << line.body;
  const std::string public_line = body_of(line);
  EXPECT_TRUE(public_line.starts_with("ssh-ed25519 "));
  EXPECT_EQ(keygen.fingerprint_of(public_line), key["fingerprint"]);

  // A private key longer than one entry goes into chunks.
  const auto rsa = keygen.generate("-t rsa -b 3072", "rsa");
  auto imported = core.call("keys_import", json{{"input", {{"name", "rsa"}, {"privateKey", rsa.private_key}}}}.dump());
  ASSERT_TRUE(imported.ok) << imported.body;
  const json rsa_key = body_of(imported);
  EXPECT_EQ(store.get(secret_ref(rsa_key["keychainAccount"])), rsa.private_key);

  ASSERT_TRUE(store.remove(secret_ref(key["keychainAccount"])));
  auto listed = core.call("keys_list");
  ASSERT_TRUE(listed.ok) << listed.body;
  for (const auto& entry : body_of(listed)) EXPECT_EQ(entry["keychainAvailable"], entry["id"] == rsa_key["id"]);

  auto renamed = core.call("keys_rename", json{{"input", {{"id", key["id"]}, {"name", "old laptop"}}}}.dump());
  ASSERT_TRUE(renamed.ok) << renamed.body;
  EXPECT_EQ(body_of(renamed)["keychainAvailable"], false);

  for (const json& id : {key["id"], rsa_key["id"]}) {
    auto deleted = core.call("keys_delete", json{{"id", id}}.dump());
    ASSERT_TRUE(deleted.ok) << deleted.body;
  }
  EXPECT_FALSE(store.exists(secret_ref(rsa_key["keychainAccount"])));
  EXPECT_FALSE(store.exists(secret_ref(rsa_key["keychainAccount"].get<std::string>() + "#c0")));
  EXPECT_EQ(body_of(core.call("keys_list")), json::array());
}

// The texts fixed for a store failure, then ours: what is missing and how to get it, then
// the library's detail.
constexpr std::string_view kNoKeyringMessage =
    "Could not store the private key in the OS keychain: Could not store secret: Couldn't access platform secure "
    "storage: No unlocked keyring (Secret Service) is available: sign in to a desktop session that runs one, or "
    "start gnome-keyring-daemon in a session bus (";

void expect_no_keyring_sentence(const testing_support::Answer& created, std::string_view detail) {
  ASSERT_FALSE(created.ok);
  const json error = body_of(created);
  EXPECT_EQ(error["code"], "KEYCHAIN");
  const std::string message = error["message"];
  EXPECT_TRUE(message.starts_with(kNoKeyringMessage)) << message;
  EXPECT_NE(message.find(detail), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(").")) << message;
}

TEST(SecretServiceUnreachableKeysTest, WithoutASecretServiceNoKeyIsCreated) {
  testing_support::ScopedUnreachableSecretService no_service;
  CoreHarness core;
  expect_no_keyring_sentence(core.call("keys_create", R"({"input":{"name":"laptop"}})"), "Could not connect");
  EXPECT_EQ(body_of(core.call("keys_list")), json::array());
}

// Run by tests/keyring/run_with_secret_service.sh with each setup that has no keyring to
// write to: the sentence is the same, the library's detail says which way it is missing.
TEST(SecretServiceMissingKeysTest, WithoutAnUnlockedKeyringTheSentenceSaysHowToGetOne) {
  const std::map<std::string, std::string_view> detail_by_setup = {
      {"no-service", "org.freedesktop.secrets was not provided by any .service files"},
      {"no-login", "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"},
  };
  const auto detail = detail_by_setup.find(testing_support::private_keyring_setup());
  if (detail == detail_by_setup.end()) GTEST_SKIP() << "needs tests/keyring/run_with_secret_service.sh without a keyring";
  CoreHarness core;
  expect_no_keyring_sentence(core.call("keys_create", R"({"input":{"name":"laptop"}})"), detail->second);
  EXPECT_EQ(body_of(core.call("keys_list")), json::array());
}

}  // namespace
}  // namespace korvelt
