#pragma once
// The assistant settings row "default" of ai_settings, read afresh by every reader; the
// row is inserted with the defaults the first time it is missing. Safe from any thread;
// each call borrows a pooled connection.
//
// A change of the row is a read, a merge and a write. Every such change in the process
// holds the lock of lock_ai_settings_writes() from its read to its last write, so of two
// concurrent changes neither is lost.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

Result<AiSettings> load_ai_settings(const db::DbPool& pool);

// Writes every column of the row "default" (whatever `settings.id` holds) and returns the
// record with `updated_at` set to the time of this write. The caller holds the writers'
// lock when it saves what it read.
Result<AiSettings> save_ai_settings(const db::DbPool& pool, AiSettings settings);

// Held by each read-merge-write of the row, and only there: load and save do not take it.
[[nodiscard]] std::unique_lock<std::mutex> lock_ai_settings_writes();

// Remembers a provider's fetched model list under providerModels, replacing its earlier
// list; every other value is written back as it was read.
Result<AiSettings> store_provider_models(const db::DbPool& pool, std::string_view provider_id,
                                         std::vector<std::string> models);

}  // namespace korvelt::ai
