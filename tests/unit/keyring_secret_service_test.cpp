// The secret store on a real Secret Service. The tests that need one run only under
// tests/keyring/run_with_secret_service.sh (its own bus, daemon and HOME), so they never
// touch the keyring of the person running them; elsewhere they are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "services/keyring/keyring_secret_store.h"
#include "tests/support/secret_service_env.h"

namespace korvelt {
namespace {

using testing_support::on_private_secret_service;
using testing_support::ScopedUnreachableSecretService;

std::string binary_value(std::size_t size) {
  std::string value(size, '\0');
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>((i * 7 + 3) % 256);
  return value;
}

TEST(SecretServiceKeyringTest, SetGetDeleteAndExistsOnTheSystemKeyring) {
  if (!on_private_secret_service()) GTEST_SKIP() << "needs tests/keyring/run_with_secret_service.sh";
  const KeyringSecretStore store("Korvelt");
  const auto ref = secret_ref("test:round-trip");
  for (const std::size_t size : {std::size_t{1}, std::size_t{2400}, std::size_t{2401}, std::size_t{7300}}) {
    SCOPED_TRACE(size);
    const std::string value = binary_value(size);  // NUL and non-UTF-8 bytes travel unchanged
    ASSERT_TRUE(store.set(ref, value));
    EXPECT_EQ(store.get(ref), value);
    EXPECT_TRUE(store.exists(ref));
  }
  ASSERT_TRUE(store.set(ref, "short"));
  EXPECT_EQ(store.get(ref), "short");
  EXPECT_FALSE(store.exists(secret_ref("test:round-trip#c0")));
  ASSERT_TRUE(store.remove(ref));
  EXPECT_FALSE(store.exists(ref));
  auto missing = store.get(ref);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (AppError{error_code::kNotFound, "Keychain entry was not found."}));
  EXPECT_TRUE(store.remove(ref));
}

TEST(SecretServiceKeyringTest, AChunkDeletedOutsideTheStoreMakesTheValueMissing) {
  if (!on_private_secret_service()) GTEST_SKIP() << "needs tests/keyring/run_with_secret_service.sh";
  const KeyringSecretStore store("Korvelt");
  const auto ref = secret_ref("test:lost-chunk");
  ASSERT_TRUE(store.set(ref, binary_value(5000)));
  // The chunk entry is an item of its own; removing it is what a keyring manager would do.
  auto backend = make_libsecret_backend();
  ASSERT_TRUE(backend->remove({"Korvelt", "test:lost-chunk#c1", "test:lost-chunk#c1.Korvelt"}));
  EXPECT_EQ(store.get(ref).error().code, std::string_view(error_code::kNotFound));
  EXPECT_FALSE(store.exists(ref));
  EXPECT_TRUE(store.remove(ref));
}

TEST(SecretServiceUnreachableTest, WithoutASecretServiceEveryOperationFailsAsKeychain) {
  ScopedUnreachableSecretService no_service;
  const KeyringSecretStore store("Korvelt");
  const auto ref = secret_ref("test:unreachable");
  const std::string access = "Couldn't access platform secure storage: ";

  auto set = store.set(ref, "value");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().code, std::string_view(error_code::kKeychain));
  EXPECT_TRUE(set.error().message.starts_with("Could not store secret: " + access)) << set.error().message;

  auto get = store.get(ref);
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().code, std::string_view(error_code::kKeychain));
  EXPECT_TRUE(get.error().message.starts_with("Could not read secret: " + access)) << get.error().message;

  auto removed = store.remove(ref);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, std::string_view(error_code::kKeychain));
  EXPECT_TRUE(removed.error().message.starts_with("Could not delete secret: " + access)) << removed.error().message;

  EXPECT_FALSE(store.exists(ref));
}

}  // namespace
}  // namespace korvelt
