/*
 * Finds single values in the invoke payload, words the rejections that the header's read templates
 * return, and refuses arguments that nest too deeply.
 */
#include "app/argument_reader.h"

#include <nlohmann/json.hpp>

#include <string>

#include "records/json/reader_messages.h"

namespace korvelt::records {

// The pointer leads into args and is valid only as long as args is. A key holding JSON null gives
// a pointer to that null, not nullptr, which is how callers tell it from an absent key.
const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

bool is_null(const nlohmann::json& value) { return value.is_null(); }

Rejection argument_rejection(const CommandContext& ctx, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += ctx.command;
  text += "`: ";
  text += reason;
  return reject_text(text);
}

Rejection missing_argument_rejection(const CommandContext& ctx, std::string_view key) {
  std::string reason = "command ";
  reason += ctx.command;
  reason += " missing required key ";
  reason += key;
  return argument_rejection(ctx, key, reason);
}

}  // namespace korvelt::records

namespace korvelt {

std::optional<Rejection> refuse_deep_arguments(const CommandContext& ctx) {
  // The argument object uses up one level itself: if the limit were 10, a member could nest 9
  // deep.
  constexpr std::size_t kMemberLimit = json::kMaxNestingDepth - 1;
  if (!ctx.args.is_object()) {
    if (!json::nests_deeper_than(ctx.args, json::kMaxNestingDepth)) return std::nullopt;
    return reject_text("invalid args for command `" + std::string(ctx.command) +
                       "`: " + std::string(records::kRecursionLimit));
  }
  // items() walks the keys in sorted order, so the same arguments name the same key each time.
  for (const auto& [key, value] : ctx.args.items()) {
    if (json::nests_deeper_than(value, kMemberLimit)) {
      return records::argument_rejection(ctx, key, records::kRecursionLimit);
    }
  }
  return std::nullopt;
}

}  // namespace korvelt
