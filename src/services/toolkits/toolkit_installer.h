#pragma once
// Installs toolkit folders and unloads them again. An install reads and checks the
// manifest, applies the organization's signing policy, and writes the toolkit's
// snippets together with its install row in one transaction, so a failure leaves nothing
// behind. The prompts of installed toolkits are offered as prompt entries. Safe from any
// thread; each call borrows pooled connections.

#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/toolkit_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// `source_path` is trimmed and must name a folder. The signature status recorded is
// "unsigned" without a signature, "verified" when it passed the check against the
// organization's trusted key, and "present_unverified" when no key is set to check it
// against. With a key set, unsigned and unverifiable toolkits are refused.
Result<InstalledToolkit> install_toolkit_from_dir(const db::DbPool& pool, std::string_view source_path);

// Deletes the install row, then each of its snippets still there (a snippet the user
// already removed does not stop the unload).
Result<void> unload_toolkit(const db::DbPool& pool, std::string_view id);

// Newest toolkit first, each one's prompts in manifest order; only enabled toolkits with
// the prompts permission.
Result<std::vector<ToolkitPromptEntry>> list_toolkit_prompt_entries(const db::DbPool& pool);

}  // namespace korvelt
