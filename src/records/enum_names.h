#pragma once
// The written names of the closed enumerations that records carry. One table per
// enumeration, in declaration order, drives the JSON readers (and their messages), the
// writers and the stored texts. Constant data: safe from any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace korvelt {

// Specialise with `static constexpr std::array<std::string_view, N> kNames`, listing the
// name of value 0, 1, ... of the enumeration.
template <typename E>
struct EnumNames;

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::kNames; };

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
  return EnumNames<E>::kNames[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match; absent for any other text.
template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::kNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace korvelt
