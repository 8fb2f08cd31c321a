/*
 * Answers the toolkit calls by passing a store, a folder or an id to the loader, the installer and
 * the repository. Handlers return at the first missing object or argument, before any service is
 * called. A folder named by the user and the bundled sample end in the same installer, so both are
 * installed under the same rules.
 */
#include "commands/toolkits/toolkit_commands.h"

#include <string>
#include <system_error>

#include "app/dispatcher.h"
#include "base/text.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/toolkit_record_json.h"
#include "services/resources/resource_dir.h"
#include "services/toolkits/manifest_loader.h"
#include "services/toolkits/toolkit_installer.h"
#include "storage/repositories/toolkit_installs_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

CommandOutcome toolkits_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(list_installed_toolkits((*state)->pool));
}

// Takes no store, so a preview records nothing and works without one. Blanks around the path are
// trimmed here, before the manifest is looked for.
CommandOutcome toolkit_manifest_preview(const CommandContext& ctx) {
  auto source_path = read_argument<std::string>(ctx, "sourcePath");
  if (!source_path) return std::unexpected(source_path.error());
  return reply(read_toolkit_manifest(trim_text(*source_path)));
}

// The path is handed to the installer as received.
CommandOutcome toolkit_load(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto source_path = read_argument<std::string>(ctx, "sourcePath");
  if (!source_path) return std::unexpected(source_path.error());
  return reply(install_toolkit_from_dir((*state)->pool, *source_path));
}

// The folder is fixed under the resource directory, so the caller supplies no path. It is checked
// first so that an incomplete install gets a message of its own instead of the installer's general
// one.
Result<InstalledToolkit> install_sample_toolkit(const db::DbPool& pool) {
  const auto folder = bundled_toolkits_dir(resource_dir()) / "sample-linux";
  std::error_code error;
  // With the error code argument a folder that is missing or cannot be examined gives false
  // instead of an exception, and both end in the validation error below.
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(AppError::validation("Bundled sample-linux toolkit is missing from the install."));
  }
  return install_toolkit_from_dir(pool, folder.string());
}

CommandOutcome toolkit_load_sample(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(install_sample_toolkit((*state)->pool));
}

// Only the id is needed: unloading works from the store's record and is given no source folder.
CommandOutcome toolkit_unload(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(unload_toolkit((*state)->pool, *id));
}

// Reads the prompts through the store, not from a folder named by the caller.
CommandOutcome toolkit_prompts_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(list_toolkit_prompt_entries((*state)->pool));
}

}  // namespace

// The names must match what the page calls. All of these touch files or the database, so none is
// registered as synchronous.
void register_toolkit_commands(Dispatcher& dispatcher) {
  dispatcher.add({"toolkits_list", CommandMode::kAsynchronous, toolkits_list});
  dispatcher.add({"toolkit_manifest_preview", CommandMode::kAsynchronous, toolkit_manifest_preview});
  dispatcher.add({"toolkit_load", CommandMode::kAsynchronous, toolkit_load});
  dispatcher.add({"toolkit_load_sample", CommandMode::kAsynchronous, toolkit_load_sample});
  dispatcher.add({"toolkit_unload", CommandMode::kAsynchronous, toolkit_unload});
  dispatcher.add({"toolkit_prompts_list", CommandMode::kAsynchronous, toolkit_prompts_list});
}

}  // namespace korvelt
