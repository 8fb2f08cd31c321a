/*
 * Answers the marketplace calls by joining the caller's store to the catalog and install services.
 * Each handler takes the store first, then an argument if it has one, and returns the rejection at
 * the first that fails, so no service runs on a half-read request. What the service returns, value
 * or error, goes through the one shared reply helper.
 */
#include "commands/marketplace/marketplace_commands.h"

#include <string>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/marketplace_record_json.h"
#include "records/toolkit_record_json.h"
#include "services/marketplace/marketplace_service.h"
#include "services/resources/resource_dir.h"
#include "storage/repositories/marketplace_installs_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

// Keeps only the toolkit entries of the loaded catalog, moved out of the local copy; a load error
// is handed on as it came.
Result<std::vector<MarketplaceCatalogEntry>> catalog_entries() {
  auto catalog = load_marketplace_catalog(resource_dir());
  if (!catalog) return fail(std::move(catalog.error()));
  return std::move(catalog->toolkits);
}

// The store is required although the entries come from the resource directory: without it the call
// is rejected before the catalog is read.
CommandOutcome marketplace_catalog_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(catalog_entries());
}

CommandOutcome marketplace_installs_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(list_marketplace_installs((*state)->pool));
}

// The caller picks only the entry's id; the directory it is installed from is the program's own.
CommandOutcome marketplace_install(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto catalog_id = read_argument<std::string>(ctx, "catalogId");
  if (!catalog_id) return std::unexpected(catalog_id.error());
  return reply(install_marketplace_entry((*state)->pool, resource_dir(), *catalog_id));
}

}  // namespace

void register_marketplace_commands(Dispatcher& dispatcher) {
  dispatcher.add({"marketplace_catalog_list", CommandMode::kAsynchronous, marketplace_catalog_list});
  dispatcher.add({"marketplace_installs_list", CommandMode::kAsynchronous, marketplace_installs_list});
  dispatcher.add({"marketplace_install", CommandMode::kAsynchronous, marketplace_install});
}

}  // namespace korvelt
