#pragma once
// How a saved host or a connection authenticates. Travels and is stored as its lower-case
// name. Plain value.

#include <array>
#include <string_view>

#include "records/enum_names.h"

namespace korvelt {

enum class AuthMethod { kPassword, kKey, kAgent };

template <>
struct EnumNames<AuthMethod> {
  static constexpr std::array<std::string_view, 3> kNames{"password", "key", "agent"};
};

}  // namespace korvelt
