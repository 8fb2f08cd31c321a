#include "app/command.h"

#include <nlohmann/json.hpp>

#include "records/app_error_json.h"
#include "records/json/json_writer.h"

namespace korvelt {

Rejection reject(const AppError& error) { return Rejection{records::app_error_json(error)}; }
Rejection reject_text(std::string_view text) { return Rejection{json::string_literal(text)}; }

CommandLaneOf fixed_lane(std::string name) {
  return [name = std::move(name)](const nlohmann::json&) { return name; };
}

CommandLaneOf lane_by_argument(std::string prefix, std::string key) {
  return [prefix = std::move(prefix), key = std::move(key)](const nlohmann::json& args) {
    if (!args.is_object()) return prefix;
    const auto found = args.find(key);
    return found != args.end() && found->is_string() ? prefix + found->get<std::string>() : prefix;
  };
}

}  // namespace korvelt
