#pragma once
// The look at the database file that start-up takes before anything writes to it: a data
// folder or file that cannot be written, a folder where the file belongs, a file that is
// no database or is damaged. The file is opened for reading only and never changed, so a
// damaged store stays as it was for the user to set aside or restore. Runs on the calling
// thread (plus one timer thread that bounds the engine's check).

#include <chrono>
#include <filesystem>

#include "base/app_error.h"

namespace korvelt {

// Long enough for the check of a store of some hundred megabytes on a slow disk; a larger
// one starts unchecked rather than keep the window waiting.
inline constexpr std::chrono::milliseconds kStoreCheckLimit{2000};

// SETUP with one sentence that names the folder or file, says what is wrong with it and
// what the user can do; nothing when the store may be opened (also when the file does not
// exist yet, or the engine's check ran out of `limit`, which is logged).
Result<void> check_store_before_opening(const std::filesystem::path& folder, const std::filesystem::path& file,
                                        std::chrono::milliseconds limit = kStoreCheckLimit);

}  // namespace korvelt
