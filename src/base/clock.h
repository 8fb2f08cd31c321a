#pragma once
// The clock of every stored timestamp and the identifiers built from it. The `_at` forms
// take the time as an argument for tests; functions are safe from any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt {

using WallTime = std::chrono::system_clock::time_point;

// Whole Unix seconds, or SETUP when the clock is before 1970 or out of range.
Result<std::int64_t> now_unix_seconds();
Result<std::int64_t> unix_seconds_at(WallTime time);

// prefix + "_" + nanoseconds since 1970 (0 before the epoch). Never hands out the same
// identifier twice in one process: two calls within one clock tick get increasing counts.
std::string make_timestamp_id(std::string_view prefix);
std::string make_timestamp_id_at(std::string_view prefix, WallTime time);

// Random version-4 UUID in lower-case hyphenated form.
std::string new_uuid();
// prefix + "_" + new_uuid().
std::string new_prefixed_id(std::string_view prefix);

}  // namespace korvelt
