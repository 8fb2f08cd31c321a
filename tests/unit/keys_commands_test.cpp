#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "services/lifecycle.h"
#include "records/inventory_inputs.h"
#include "services/keyring/keyring_secret_store.h"
#include "storage/app_state.h"
#include "storage/repositories/hosts_repository.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_credential_backend.h"
#include "tests/support/ssh_keygen_fixture.h"
#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using nlohmann::json;
using testing_support::MemoryCredentialBackend;
using Op = MemoryCredentialBackend::Operation;

const json kKeyNotFound = {{"code", "NOT_FOUND"}, {"message", "Key was not found."}};
const json kNameRequired = {{"code", "VALIDATION"}, {"message", "Key name is required."}};

// The key commands through the dispatcher, with the keyring in memory.
class KeyCommandsTest : public testing_support::InventoryTest {
 protected:
  KeyCommandsTest() : InventoryTest(false) {
    core.app().registry().put<SecretStore>(std::make_shared<KeyringSecretStore>("Korvelt", backend));
    auto setup = setup_app(core.app());
    EXPECT_TRUE(setup) << setup.error().message;
  }

  json create(const std::string& name) { return ok("keys_create", {{"input", {{"name", name}}}}); }
  json import(const std::string& name, const std::string& private_key) {
    return ok("keys_import", {{"input", {{"name", name}, {"privateKey", private_key}}}});
  }
  std::string secret_target(const json& key) { return key["keychainAccount"].get<std::string>() + ".Korvelt"; }

  void add_host(const std::string& label, const std::string& key_id, AuthMethod method) {
    HostInput host;
    host.label = label;
    host.address = "10.0.0.1";
    host.port = 22;
    host.username = "root";
    host.auth_method = method;
    host.key_id = key_id;
    auto created = create_host(pool(), host);
    ASSERT_TRUE(created) << created.error().message;
  }

  std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
  testing_support::SshKeygenFixture keygen;
};

TEST_F(KeyCommandsTest, ACreatedKeyKeepsItsPrivateHalfInTheKeyringAndListsAvailable) {
  const json key = create("  laptop  ");
  EXPECT_EQ(key["name"], "laptop");
  EXPECT_EQ(key["algorithm"], "ed25519");
  EXPECT_EQ(key["keychainAccount"], "key:" + key["id"].get<std::string>());
  EXPECT_EQ(key["keychainAvailable"], true);
  const auto stored = backend->bytes_of(secret_target(key));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));

  const json list = ok("keys_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], key);

  const json line = ok("keys_public_key", {{"id", key["id"]}});
  EXPECT_TRUE(line.get<std::string>().starts_with("ssh-ed25519 "));
  EXPECT_EQ(line, key["publicKey"]);
  EXPECT_EQ(keygen.fingerprint_of(line.get<std::string>()), key["fingerprint"]);
  EXPECT_EQ(keygen.public_line_of(*stored), line);
}

TEST_F(KeyCommandsTest, ABlankNameIsRefusedBeforeAnythingIsDone) {
  const std::string private_key = keygen.generate("-t ed25519").private_key;
  EXPECT_EQ(rejected("keys_create", {{"input", {{"name", " \t "}}}}), kNameRequired);
  EXPECT_EQ(rejected("keys_import", {{"input", {{"name", ""}, {"privateKey", private_key}}}}), kNameRequired);
  EXPECT_EQ(rejected("keys_rename", {{"input", {{"id", "nope"}, {"name", "\n"}}}}), kNameRequired);
  EXPECT_TRUE(backend->calls().empty());
  EXPECT_EQ(ok("keys_list"), json::array());
}

TEST_F(KeyCommandsTest, AKeyWhosePrivateHalfWasRemovedListsUnavailableAndReimportRestoresIt) {
  const auto files = keygen.generate("-t ecdsa -b 256", "me@desk");
  const json imported = import("desk", files.private_key);
  const json other = create("other");
  backend->erase(secret_target(imported));

  json list = ok("keys_list");
  ASSERT_EQ(list.size(), 2u);
  for (const auto& key : list) EXPECT_EQ(key["keychainAvailable"], key["id"] == other["id"] ? true : false);

  const json again = import("desk", files.private_key);
  EXPECT_EQ(again["id"], imported["id"]);
  EXPECT_EQ(backend->bytes_of(secret_target(imported)), files.private_key);
  for (const auto& key : ok("keys_list")) EXPECT_EQ(key["keychainAvailable"], true);
}

TEST_F(KeyCommandsTest, ImportingAKnownKeyKeepsOneRowAndRenamesItOnlyWhenTheNameDiffers) {
  const auto files = keygen.generate("-t ed25519", "work laptop");
  const json first = import("work", files.private_key);
  EXPECT_TRUE(first["publicKey"].get<std::string>().ends_with(" work laptop"));
  const json same = import("work", files.private_key);
  EXPECT_EQ(same, first);
  const json renamed = import("  office ", files.private_key);
  EXPECT_EQ(renamed["name"], "office");
  EXPECT_EQ(renamed["id"], first["id"]);
  EXPECT_EQ(renamed["createdAt"], first["createdAt"]);
  EXPECT_EQ(ok("keys_list").size(), 1u);
}

TEST_F(KeyCommandsTest, AnImportedKeyIsStoredReEncodedWithLineFeeds) {
  const auto files = keygen.generate("-t rsa -b 3072", "rsa");
  std::string crlf;
  for (const char c : files.private_key) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const json key = import("rsa", crlf);
  EXPECT_EQ(key["algorithm"], "rsa");
  EXPECT_EQ(ok("keys_public_key", {{"id", key["id"]}}), files.public_line);
  // Longer than one keyring entry: chunks behind a manifest, joined again on reading.
  EXPECT_TRUE(backend->bytes_of(key["keychainAccount"].get<std::string>() + "#c1.Korvelt"));
  EXPECT_EQ(KeyringSecretStore("Korvelt", backend).get(secret_ref(key["keychainAccount"].get<std::string>())), files.private_key);
}

TEST_F(KeyCommandsTest, UnsupportedKeysAreRefusedAndNothingIsStored) {
  struct Case {
    std::string private_key;
    std::string message;
  };
  const Case cases[] = {
      {keygen.generate("-t ed25519", "", "passphrase").private_key,
       "Encrypted private keys are not supported yet. Use a plaintext key this phase."},
      {keygen.generate("-t rsa -b 2048 -m PKCS8").private_key,
       "This private key is not supported: it is a PEM key (BEGIN PRIVATE KEY) and only OpenSSH private keys are "
       "read. ssh-keygen -p -f on a copy of the file rewrites it in the OpenSSH format"},
      {keygen.generate("-t dsa").private_key, "Unsupported key algorithm: Dsa"},
      {std::string(1 << 20, 'A'),
       "This private key is not supported: the text is 1024 KiB long, far longer than any SSH private key (at most "
       "64 KiB). Paste only the private key file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected("keys_import", {{"input", {{"name", "k"}, {"privateKey", c.private_key}}}}),
              (json{{"code", "VALIDATION"}, {"message", c.message}}));
  }
  EXPECT_TRUE(backend->targets().empty());
  EXPECT_EQ(ok("keys_list"), json::array());
}

TEST_F(KeyCommandsTest, AFailedKeyringWriteStoresNoRowAndLogsNoKeyMaterial) {
  testing_support::LogCapture capture;
  backend->inject(Op::kWrite, "", CredentialFailure::platform_failure("locked"), -1);
  EXPECT_EQ(rejected("keys_create", {{"input", {{"name", "k"}}}}),
            (json{{"code", "KEYCHAIN"},
                  {"message", "Could not store the private key in the OS keychain: Could not store secret: Platform "
                              "secure storage failure: locked"}}));
  EXPECT_EQ(ok("keys_list"), json::array());
  ASSERT_EQ(capture.matching("private key keychain write failed").size(), 1u);
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(line.find("key:"), std::string::npos);
  }
}

TEST_F(KeyCommandsTest, AFailedRowWriteLeavesNoSecretUnderTheNewAccount) {
  auto trigger = pool().execute(
      "CREATE TRIGGER refuse_keys BEFORE INSERT ON keys BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_TRUE(trigger);
  const json error = rejected("keys_create", {{"input", {{"name", "k"}}}});
  EXPECT_EQ(error["code"], "DATABASE");
  EXPECT_TRUE(backend->targets().empty());
}

TEST_F(KeyCommandsTest, RenamingReportsTheKeysRealAvailability) {
  const json first = create("first");
  const json second = create("second");
  const json renamed = ok("keys_rename", {{"input", {{"id", second["id"]}, {"name", " first "}}}});
  EXPECT_EQ(renamed["name"], "first");
  EXPECT_EQ(renamed["keychainAvailable"], true);
  backend->erase(secret_target(first));
  EXPECT_EQ(ok("keys_rename", {{"input", {{"id", first["id"]}, {"name", "gone"}}}})["keychainAvailable"], false);
  EXPECT_EQ(rejected("keys_rename", {{"input", {{"id", "missing"}, {"name", "x"}}}}), kKeyNotFound);
}

TEST_F(KeyCommandsTest, DeletingAnUnknownKeyTouchesNoSecret) {
  backend->clear_calls();
  EXPECT_EQ(rejected("keys_delete", {{"id", "missing"}}), kKeyNotFound);
  EXPECT_TRUE(backend->calls().empty());
  EXPECT_EQ(rejected("keys_public_key", {{"id", "missing"}}), kKeyNotFound);
}

TEST_F(KeyCommandsTest, AKeyInUseIsNotDeletedAndKeepsItsPrivateHalf) {
  const json key = create("shared");
  const std::string id = key["id"];
  add_host("beta", id, AuthMethod::kKey);
  add_host("Alpha", id, AuthMethod::kKey);
  EXPECT_EQ(rejected("keys_delete", {{"id", id}}),
            (json{{"code", "VALIDATION"},
                  {"message", "This key is assigned to: Alpha, beta. Change those hosts to another key first, or "
                              "re-import the private key file to restore it."}}));
  EXPECT_TRUE(backend->bytes_of(secret_target(key)));
  EXPECT_EQ(ok("keys_list").size(), 1u);
}

TEST_F(KeyCommandsTest, DeletingRemovesTheRowThenThePrivateHalf) {
  const json key = create("old");
  const json orphan = create("lost");
  backend->erase(secret_target(orphan));
  EXPECT_EQ(ok("keys_delete", {{"id", key["id"]}}), json(nullptr));
  EXPECT_FALSE(backend->bytes_of(secret_target(key)));
  // A key whose private half is already gone still deletes.
  EXPECT_EQ(ok("keys_delete", {{"id", orphan["id"]}}), json(nullptr));
  EXPECT_EQ(ok("keys_list"), json::array());
}

// Once the row is gone nothing can reach the private half again, so failing the call
// would report a delete that did happen; the keyring failure goes to the log instead.
TEST_F(KeyCommandsTest, AFailedSecretDeleteAfterTheRowIsGoneStillResolves) {
  testing_support::LogCapture capture;
  const json key = create("k");
  backend->inject(Op::kRemove, secret_target(key), CredentialFailure::platform_failure("locked"));
  EXPECT_EQ(ok("keys_delete", {{"id", key["id"]}}), json(nullptr));
  EXPECT_EQ(ok("keys_list"), json::array());
  EXPECT_TRUE(backend->bytes_of(secret_target(key)));
  const auto warnings = capture.matching("WARN private key keychain delete failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].find(key["id"].get<std::string>()), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace korvelt
