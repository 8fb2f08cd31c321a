/*
 * Holds a free JSON value behind a pointer that may be empty, and measures how deep a JSON value
 * nests. Copies go through copy_of, while reads and comparison go through get(), so an empty
 * holder acts as null in each.
 */
#include "records/json/json_value.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace korvelt::json {

namespace {
std::unique_ptr<nlohmann::json> copy_of(const std::unique_ptr<nlohmann::json>& value) {
  return value ? std::make_unique<nlohmann::json>(*value) : nullptr;
}
}  // namespace

// With limit 1, [1] passes, but in [[]] the inner array is queued at level 2 and the answer is
// true. A scalar root is false at any limit, and an empty container still counts as a level.
bool nests_deeper_than(const nlohmann::json& value, std::size_t limit) {
  // Containers still to look into, with the level each one stands at.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (level > limit) return true;
    for (const auto& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, level + 1);
    }
  }
  return false;
}

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const nlohmann::json& value) : value_(std::make_unique<nlohmann::json>(value)) {}
JsonValue::JsonValue(nlohmann::json&& value)
    : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
JsonValue::JsonValue(const JsonValue& other) : value_(copy_of(other.value_)) {}
JsonValue& JsonValue::operator=(const JsonValue& other) {
  // The copy is finished before the old value is released, so a failed allocation leaves this one
  // unchanged.
  if (this != &other) value_ = copy_of(other.value_);
  return *this;
}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

const nlohmann::json& JsonValue::get() const {
  // One shared null lets an empty holder return a reference that stays valid.
  static const nlohmann::json kNull;
  return value_ ? *value_ : kNull;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return a.get() == b.get(); }

}  // namespace korvelt::json
