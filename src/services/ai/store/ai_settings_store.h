#pragma once
// The assistant settings row "default" of ai_settings, read afresh by every reader; the
// row is inserted with the defaults the first time it is missing. Safe from any thread;
// each call borrows a pooled connection.

#include "app/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

Result<AiSettings> load_ai_settings(const db::DbPool& pool);

}  // namespace korvelt::ai
