#pragma once
// Finds an invoked command by exact name and runs it: synchronous commands on the calling
// (main) thread, blocking ones in the lane of the peer they wait on (or on the blocking
// pool), waits on the user on a thread of their own, the rest on the worker pool. Every
// handled invocation is answered exactly once through its reply callback, possibly from a
// worker thread. The table is filled at start-up on the main thread and read-only afterwards.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/command.h"

namespace korvelt {

class Dispatcher {
 public:
  // ok: resolve with `body` (JSON text); otherwise reject with it.
  using Reply = std::function<void(bool ok, std::string body)>;

  explicit Dispatcher(App& app) : app_(app) {}

  // Names are unique; adding one twice is a programming error and aborts.
  void add(CommandSpec entry);
  bool has(std::string_view name) const;

  // False when the name is unknown; the reply is then never called and nothing is logged.
  bool dispatch(std::string_view name, std::string_view args_json, Reply reply) const;
  // The same with arguments already parsed (the bridge reads them with the envelope), for a
  // caller that may take lists as tables (`list_form`, read once the reply is called).
  bool dispatch_parsed(std::string_view name, nlohmann::json args, Reply reply,
                       std::shared_ptr<ListForm> list_form = nullptr) const;

 private:
  App& app_;
  std::map<std::string, CommandSpec, std::less<>> table_;
};

// Every command family's table, in one place.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace korvelt
