#pragma once
// The contract between the dispatcher and a command handler. A handler runs on the main
// thread (synchronous commands) or on a worker (the rest) and answers exactly once by
// returning its outcome; it must not throw.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/command_lanes.h"
#include "base/app_error.h"

namespace korvelt {

class App;

// What a rejected call sends to the page: an AppError's JSON object, or a JSON string
// when an argument could not be read or a result could not be written.
struct Rejection {
  std::string body;
};

// The reply body (JSON text) of a resolved call, or its rejection.
using CommandOutcome = std::expected<std::string, Rejection>;

Rejection reject(const AppError& error);
// A plain-text rejection (argument and writer failures), sent as a JSON string.
Rejection reject_text(std::string_view text);

// How a caller takes a list of records. One that reads tables (the page's bridge) may get a
// long list as {"keys":[…],"columns":[…],"count":N} (json::ColumnTable): each key's values in
// row order, so no key is repeated for every record. The command notes when it wrote one.
// A caller that can take a long table ahead of its reply sets `part_rows` and `send_part`:
// each full part of that many rows goes to send_part as a table of its own, in order, on the
// command's thread, and the reply holds the rows after them.
struct ListForm {
  bool tables_read = false;
  std::size_t part_rows = 0;
  std::function<void(std::string table_json)> send_part = nullptr;
  bool wrote_table = false;
  std::size_t parts_sent = 0;
};

struct CommandContext {
  App& app;
  std::string_view command;
  // The parsed argument object (any JSON value; readers treat a non-object as empty).
  const nlohmann::json& args;
  // Null: every list is written as an array of objects.
  ListForm* list_form = nullptr;
};

// kBlocking: an asynchronous command whose work may block for minutes (a copy of many
// files, an answer from a server); it runs in the lane its registration names (App::post_in_lane),
// or on the blocking pool when it names none, so that other commands keep their workers.
// kOwnThread: an asynchronous command that may wait minutes for the user (a connect's
// host-key answer); it runs on a thread of its own, holding no pool worker.
enum class CommandMode { kSynchronous, kAsynchronous, kBlocking, kOwnThread };

using CommandHandler = std::function<CommandOutcome(const CommandContext&)>;

// The lane of one call of a kBlocking command, named after the peer it waits on (or the
// local work it does), read from the call's arguments (which may be any JSON value).
using CommandLaneOf = std::function<CommandLane(const nlohmann::json& args)>;

struct CommandSpec {
  std::string name;
  CommandMode mode;
  CommandHandler handler;
  CommandLaneOf lane = {};
};

// Every call in the one lane `lane`.
CommandLaneOf fixed_lane(CommandLane lane);
// The lane of a peer of `peer_kind` named `prefix` followed by the text of the argument
// `key` (nothing when it is not text).
CommandLaneOf lane_by_argument(std::string peer_kind, std::string prefix, std::string key);

}  // namespace korvelt
