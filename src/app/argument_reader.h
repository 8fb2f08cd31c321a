#pragma once
// Reads a command's arguments out of the invoke payload before its body runs: one value
// under one key, by the same kinds and messages as record fields. A value that cannot be
// read becomes the plain-text rejection "invalid args `{key}` for command `{command}`:
// {reason}". Pure; runs on the thread of the command.
//
//   auto input = read_argument<HostInput>(ctx, "input");
//   if (!input) return std::unexpected(input.error());
//
// Any type with a read_json overload can be read: the plain kinds of value_reader.h and
// every record whose reader header is included.

#include <expected>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "app/command.h"
#include "records/json/value_reader.h"

namespace korvelt {

namespace records {
// The value under `key`, or null when the key is absent or the payload is not an object.
const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view key);
bool is_null(const nlohmann::json& value);
// "invalid args `{key}` for command `{command}`: {reason}" as a plain-text rejection.
Rejection argument_rejection(const CommandContext& ctx, std::string_view key, std::string_view reason);
// The same, for "command {command} missing required key {key}".
Rejection missing_argument_rejection(const CommandContext& ctx, std::string_view key);
}  // namespace records

// The rule every command's arguments pass before its handler runs: nesting deeper than
// json::kMaxNestingDepth (the argument object is level 1) is refused, naming the first
// key, in byte order, that goes too deep.
std::optional<Rejection> refuse_deep_arguments(const CommandContext& ctx);

// A required argument: absent is refused; null goes to the reader like any other value.
template <typename T>
std::expected<T, Rejection> read_argument(const CommandContext& ctx, std::string_view key) {
  const nlohmann::json* value = records::find_argument(ctx.args, key);
  if (value == nullptr) return std::unexpected(records::missing_argument_rejection(ctx, key));
  T out{};
  if (auto status = read_json(*value, out); !status) {
    return std::unexpected(records::argument_rejection(ctx, key, status.error()));
  }
  return out;
}

// An optional argument: an absent key and null both read as absent.
template <typename T>
std::expected<std::optional<T>, Rejection> read_optional_argument(const CommandContext& ctx,
                                                                  std::string_view key) {
  const nlohmann::json* value = records::find_argument(ctx.args, key);
  if (value == nullptr || records::is_null(*value)) return std::optional<T>{};
  T out{};
  if (auto status = read_json(*value, out); !status) {
    return std::unexpected(records::argument_rejection(ctx, key, status.error()));
  }
  return std::optional<T>(std::move(out));
}

namespace records {
template <typename T>
struct OptionalArgument : std::false_type {};
template <typename T>
struct OptionalArgument<std::optional<T>> : std::true_type {
  using Value = T;
};

// One argument for read_arguments: a std::optional type reads as an optional argument.
template <typename T>
std::expected<T, Rejection> read_listed_argument(const CommandContext& ctx, std::string_view key) {
  if constexpr (OptionalArgument<T>::value) {
    return read_optional_argument<typename OptionalArgument<T>::Value>(ctx, key);
  } else {
    return read_argument<T>(ctx, key);
  }
}
}  // namespace records

// Several arguments, read in order; the first that fails is reported. A std::optional
// type reads as an optional argument (absent or null: empty), any other as a required one.
//   auto args = read_arguments<std::string, std::optional<std::string>>(ctx, "id", "name");
template <typename... Ts, typename... Keys>
  requires(sizeof...(Ts) == sizeof...(Keys))
std::expected<std::tuple<Ts...>, Rejection> read_arguments(const CommandContext& ctx, Keys... keys) {
  std::optional<Rejection> failure;
  auto read_one = [&]<typename T>(std::string_view key) -> T {
    if (failure) return T{};
    auto value = records::read_listed_argument<T>(ctx, key);
    if (!value) {
      failure = std::move(value.error());
      return T{};
    }
    return std::move(*value);
  };
  // A braced list is evaluated left to right, so keys are read in the order given.
  std::tuple<Ts...> values{read_one.template operator()<Ts>(keys)...};
  if (failure) return std::unexpected(std::move(*failure));
  return values;
}

}  // namespace korvelt
