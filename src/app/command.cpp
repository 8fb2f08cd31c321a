/*
 * Builds the bodies of rejections and the functions that choose a lane for each call. Those
 * functions keep their own copies of the settings, so they do not depend on the caller's strings.
 */
#include "app/command.h"

#include <nlohmann/json.hpp>

#include "records/app_error_json.h"
#include "records/json/json_writer.h"

namespace korvelt {

Rejection reject(const AppError& error) { return Rejection{records::app_error_json(error)}; }
Rejection reject_text(std::string_view text) { return Rejection{json::string_literal(text)}; }

CommandLaneOf fixed_lane(CommandLane lane) {
  return [lane = std::move(lane)](const nlohmann::json&) { return lane; };
}

CommandLaneOf lane_by_argument(std::string peer_kind, std::string prefix, std::string key) {
  return [peer_kind = std::move(peer_kind), prefix = std::move(prefix), key = std::move(key)](const nlohmann::json& args) {
    std::string name = prefix;
    if (args.is_object()) {
      // When the argument is absent or not text, the prefix alone is the name, so all such calls
      // share one lane.
      if (const auto found = args.find(key); found != args.end() && found->is_string()) name += found->get<std::string>();
    }
    return CommandLane::of_peer(peer_kind, std::move(name));
  };
}

}  // namespace korvelt
