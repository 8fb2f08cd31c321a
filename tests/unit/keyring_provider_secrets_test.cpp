/*
 * Exercises the helpers that keep AI provider keys and MCP environment values in a
 * KeyringSecretStore, with an in-memory backend in place of the system keyring. Tests write
 * through a helper, then read back through one or look at the raw entry, whose target is the
 * account name followed by ".Korvelt". Setting and clearing report failures as errors, while the
 * reads turn them into nullopt or leave the name out of the map.
 */
#include <gtest/gtest.h>

#include <memory>

#include "services/keyring/keyring_secret_store.h"
#include "services/keyring/provider_secrets.h"
#include "tests/support/memory_credential_backend.h"

namespace korvelt {
namespace {

using testing_support::MemoryCredentialBackend;

class ProviderSecretsTest : public ::testing::Test {
 protected:
  // Must stay above store: members are initialised in declaration order, and store is built from
  // this pointer.
  std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
  KeyringSecretStore store{"Korvelt", backend};
};

TEST_F(ProviderSecretsTest, AProviderKeyIsStoredTrimmedUnderItsProviderId) {
  ASSERT_TRUE(set_ai_provider_key(store, "openai", "  sk-123 \n"));
  EXPECT_EQ(backend->bytes_of("ai:openai.Korvelt"), "sk-123");
  EXPECT_EQ(get_ai_provider_key(store, "openai"), "sk-123");
  // The id is used as given: a leading space names another account.
  EXPECT_EQ(get_ai_provider_key(store, " openai"), std::nullopt);
}

TEST_F(ProviderSecretsTest, ABlankKeyIsRefusedAndTheStoredOneStays) {
  ASSERT_TRUE(set_ai_provider_key(store, "openai", "sk-old"));
  // U+3000 is the ideographic space, three bytes in UTF-8, so trimming ASCII blanks alone would
  // leave a key to store.
  auto result = set_ai_provider_key(store, "openai", " \t\u3000");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::validation("API key cannot be empty."));
  EXPECT_EQ(get_ai_provider_key(store, "openai"), "sk-old");
}

TEST_F(ProviderSecretsTest, AnUnreadableKeyReadsAsNoKey) {
  EXPECT_EQ(get_ai_provider_key(store, "anthropic"), std::nullopt);
  backend->put("ai:gemini.Korvelt", "\xFF\xFE");
  EXPECT_EQ(get_ai_provider_key(store, "gemini"), std::nullopt);
  ASSERT_TRUE(set_ai_provider_key(store, "openai", "sk"));
  // A key was stored just before, so nullopt below comes from the failed read and not from a
  // missing entry.
  backend->inject(MemoryCredentialBackend::Operation::kRead, "", CredentialFailure::no_storage_access("gone"), -1);
  EXPECT_EQ(get_ai_provider_key(store, "openai"), std::nullopt);
}

TEST_F(ProviderSecretsTest, ClearingAKeyDeletesItsAccount) {
  ASSERT_TRUE(set_ai_provider_key(store, "openai", "sk"));
  ASSERT_TRUE(clear_ai_provider_key(store, "openai"));
  EXPECT_EQ(get_ai_provider_key(store, "openai"), std::nullopt);
  // Clearing is idempotent: an id that never had a key still counts as success.
  EXPECT_TRUE(clear_ai_provider_key(store, "never-set"));
}

TEST_F(ProviderSecretsTest, NamesHoldingTheChunkSeparatorCannotReachAnotherAccountsChunks) {
  // 3000 bytes are split into chunks of 2400 and 600, so "ai:openai#c0.Korvelt" exists. An id of
  // "openai#c0" would map to that very target.
  ASSERT_TRUE(set_ai_provider_key(store, "openai", std::string(3000, 'k')));
  const auto refused = AppError::validation("Provider id cannot contain \"#\".");
  EXPECT_EQ(set_ai_provider_key(store, "openai#c0", "x").error(), refused);
  EXPECT_EQ(clear_ai_provider_key(store, "openai#c0").error(), refused);
  // The getter has no error to return, so the refused id reads as no key instead of the first 2400
  // bytes.
  EXPECT_EQ(get_ai_provider_key(store, "openai#c0"), std::nullopt);
  EXPECT_EQ(get_ai_provider_key(store, "openai"), std::string(3000, 'k'));

}

TEST_F(ProviderSecretsTest, EnvironmentNamesAreWhatAChildEnvironmentCanCarry) {
  const AppError refused = AppError::validation(
      "Environment variable names may hold only letters, digits and underscores, and may not start with a digit.");
  // "#" would reach another account's chunks; "=" would set another variable.
  for (const char* name : {"TOKEN#c0", "A=B", "1TOKEN", "MY TOKEN", "T\xC3\x84", "PA\tTH"}) {
    // "T\xC3\x84" ends in a letter outside ASCII, so a locale or Unicode letter test would be too
    // generous here.
    EXPECT_EQ(set_mcp_env_secret(store, "srv", name, "x").error(), refused) << name;
    EXPECT_EQ(clear_mcp_env_secret(store, "srv", name).error(), refused) << name;
    EXPECT_TRUE(load_mcp_env_secrets(store, "srv", {name}).empty()) << name;
  }
  // Has to come before the accepted names below, which do write to the backend.
  EXPECT_TRUE(backend->calls().empty());
  for (const char* name : {"_", "_private", "Token_2", "a"}) EXPECT_TRUE(set_mcp_env_secret(store, "srv", name, "x"));
}

TEST_F(ProviderSecretsTest, EnvironmentSecretsCheckTheNameBeforeTheValue) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // The first row has both parts blank and expects the name's message, which fixes the order of
  // the checks.
  const Case cases[] = {
      {" ", " ", "Environment variable name is required."},
      {"", "v", "Environment variable name is required."},
      {"TOKEN", "  ", "Environment variable value is required."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_mcp_env_secret(store, "srv", c.name, c.value).error(), AppError::validation(c.message));
  }
  EXPECT_TRUE(backend->calls().empty());
}

TEST_F(ProviderSecretsTest, EnvironmentValuesAreStoredTrimmedUnderTheTrimmedName) {
  ASSERT_TRUE(set_mcp_env_secret(store, "srv", " TOKEN ", "  abc  "));
  EXPECT_EQ(backend->bytes_of("mcp:srv:env:TOKEN.Korvelt"), "abc");
  // The trailing space is trimmed here too, so this reaches the entry that was set as " TOKEN ".
  ASSERT_TRUE(clear_mcp_env_secret(store, "srv", "TOKEN "));
  EXPECT_FALSE(backend->bytes_of("mcp:srv:env:TOKEN.Korvelt"));
  EXPECT_EQ(clear_mcp_env_secret(store, "srv", "  ").error().code, std::string("VALIDATION"));
}

TEST_F(ProviderSecretsTest, LoadingAnEnvironmentSkipsBlankMissingAndUnreadableNames) {
  ASSERT_TRUE(set_mcp_env_secret(store, "srv", "TOKEN", "abc"));
  backend->put("mcp:srv:env:BINARY.Korvelt", "\xC0\x80");
  // " TOKEN" and "TOKEN" trim to one map key. BINARY holds an overlong encoding, which is not
  // valid UTF-8, and is dropped without failing the rest.
  const auto environment = load_mcp_env_secrets(store, "srv", {" TOKEN", "", "TOKEN", "MISSING", "BINARY"});
  EXPECT_EQ(environment, (std::map<std::string, std::string>{{"TOKEN", "abc"}}));
}

}  // namespace
}  // namespace korvelt
