/*
 * Answers a documentation search by reading both arguments together, working out the folder from
 * the resource directory on each call and replying with the search result.
 */
#include "commands/ai/ai_docs_commands.h"

#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_library_record_json.h"
#include "app/argument_reader.h"
#include "services/ai/docs_search.h"
#include "services/resources/resource_dir.h"

namespace korvelt {

namespace {

constexpr std::uint32_t kDefaultHits = 10;

CommandOutcome ai_docs_search(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::optional<std::uint32_t>>(ctx, "query", "limit");
  if (!args) return std::unexpected(args.error());
  const auto& [query, limit] = *args;
  // Only an absent limit becomes 10; an explicit 0 is handed on as 0.
  return inventory::reply(ai::search_docs(documentation_dir(resource_dir()), query, limit.value_or(kDefaultHits)));
}

}  // namespace

void register_ai_docs_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_docs_search", CommandMode::kAsynchronous, ai_docs_search});
}

}  // namespace korvelt
