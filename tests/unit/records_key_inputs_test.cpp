// Reading the key manager's inputs: every field a required text, in either form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "records/key_input_readers.h"

namespace korvelt {
namespace {

using Json = nlohmann::json;

// Returns the reader's message, or an empty text when the read succeeds, so a value that is
// accepted by mistake fails the comparison with its expected message. The text must be well-formed
// JSON, because parse throws on anything else.
template <typename T>
std::string read_error(const char* text) {
  T out{};
  auto status = read_json(Json::parse(text), out);
  return status ? std::string() : status.error();
}

struct Case {
  const char* text;
  const char* message;
};

TEST(RecordsKeyInputs, ReadsBothForms) {
  ImportKeyInput imported;
  ASSERT_TRUE(read_json(Json::parse(R"(["laptop","-----BEGIN-----"])"), imported));
  EXPECT_EQ(imported.name, "laptop");
  EXPECT_EQ(imported.private_key, "-----BEGIN-----");

  CreateKeyInput created;
  ASSERT_TRUE(read_json(Json::parse(R"({"name":"   ","algorithm":"rsa"})"), created));
  EXPECT_EQ(created.name, "   ");  // the key manager trims and tests the name

  RenameKeyInput renamed;
  // The keys stand in the opposite order to the positional form, which takes the id first, so this
  // shows that an object is matched by key and not by place.
  ASSERT_TRUE(read_json(Json::parse(R"({"name":"b","id":"key_1"})"), renamed));
  EXPECT_EQ(renamed.id, "key_1");
  EXPECT_EQ(renamed.name, "b");
}

TEST(RecordsKeyInputs, Faults) {
  // A one-element array fills the first field and stops at index 1, hence length 1. With three
  // elements both fields are filled and the surplus is refused with the full count, 3.
  const std::vector<Case> rename = {
      {R"({"name":"n"})", "missing field `id`"},
      {R"({"id":null,"name":"n"})", "invalid type: null, expected a string"},
      {R"(["key_1"])", "invalid length 1, expected struct RenameKeyInput with 2 elements"},
      {R"(["key_1","n","x"])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : rename) EXPECT_EQ(read_error<RenameKeyInput>(c.text), c.message) << c.text;
  EXPECT_EQ(read_error<ImportKeyInput>(R"({"name":"n","privateKey":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(read_error<ImportKeyInput>(R"(["n"])"), "invalid length 1, expected struct ImportKeyInput with 2 elements");
  EXPECT_EQ(read_error<CreateKeyInput>("[]"), "invalid length 0, expected struct CreateKeyInput with 1 element");
  EXPECT_EQ(read_error<CreateKeyInput>("7"), "invalid type: integer `7`, expected struct CreateKeyInput");
}

}  // namespace
}  // namespace korvelt
