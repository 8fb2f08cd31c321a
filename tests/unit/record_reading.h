#pragma once
// One JSON value read into a record the way a command's arguments are: the reader's
// message for a value that must not read, the record for one that must. The record's
// read_json is found next to the record.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace korvelt::testing_support {

// The reader's message, or "" when the value reads.
template <typename T>
std::string read_error(const nlohmann::json& value) {
  T out{};
  auto status = read_json(value, out);
  return status ? std::string() : status.error();
}

template <typename T>
T read_ok(const nlohmann::json& value) {
  T out{};
  auto status = read_json(value, out);
  EXPECT_TRUE(status.has_value()) << value.dump() << " -> " << status.error();
  return out;
}

}  // namespace korvelt::testing_support
