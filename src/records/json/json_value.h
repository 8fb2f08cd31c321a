#pragma once
// A free JSON value held by a record (a tab's layout, a stored plan, a last status), kept
// unchanged and written back with object keys in ascending byte order. Keeps the JSON
// library out of record headers. Plain value: copies deep, compares by content.

#include <cstddef>
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace korvelt::json {

// The deepest nesting of arrays and objects read from outside (command arguments, stored
// and fetched documents); the outermost container is level 1.
inline constexpr std::size_t kMaxNestingDepth = 128;

// True when `value` nests containers deeper than `limit` levels. Walks without recursion.
bool nests_deeper_than(const nlohmann::json& value, std::size_t limit);

class JsonValue {
 public:
  JsonValue();  // null
  explicit JsonValue(const nlohmann::json& value);
  explicit JsonValue(nlohmann::json&& value);
  JsonValue(const JsonValue& other);
  JsonValue& operator=(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  const nlohmann::json& get() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  // Empty stands for null, so a moved-from value is null and moves never allocate.
  std::unique_ptr<nlohmann::json> value_;
};

}  // namespace korvelt::json
