/*
 * Turns wall-clock times into seconds or decimal nanosecond identifiers, and random bytes into
 * UUIDs. The forms that take a time are pure conversions. make_timestamp_id also keeps a
 * process-wide last count, so its numbers keep rising even if the clock steps back.
 */
#include "base/clock.h"

#include <openssl/rand.h>

#include <array>
#include <limits>
#include <mutex>

namespace korvelt {

namespace {

// __extension__ keeps pedantic builds from complaining about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 u128;

std::string to_decimal(u128 value) {
  if (value == 0) return "0";
  std::string digits;
  // Digits come out lowest first, so the result is read backwards: 120 yields 0, 2, 1.
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

u128 nanoseconds_since_epoch(WallTime time) {
  const auto since = time.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  // The seconds are widened before the multiplication, so the product cannot overflow 64 bits.
  return static_cast<u128>(seconds.count()) * 1'000'000'000u + static_cast<u128>(nanos.count());
}

}  // namespace

Result<std::int64_t> unix_seconds_at(WallTime time) {
  const auto since = time.time_since_epoch();
  if (since.count() < 0) {
    return fail(AppError::setup("The system clock is set before the Unix epoch."));
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (seconds > std::numeric_limits<std::int64_t>::max()) {
    return fail(AppError::setup("The system clock is invalid."));
  }
  return static_cast<std::int64_t>(seconds);
}

Result<std::int64_t> now_unix_seconds() { return unix_seconds_at(std::chrono::system_clock::now()); }

std::string make_timestamp_id_at(std::string_view prefix, WallTime time) {
  return std::string(prefix) + "_" + to_decimal(nanoseconds_since_epoch(time));
}

std::string make_timestamp_id(std::string_view prefix) {
  // A coarse clock can repeat a reading; the id must stay unique, so it only moves forward.
  static std::mutex mutex;
  static u128 last = 0;
  // Read outside the lock, so another thread may already have moved the last count past it; the
  // check below covers that too.
  u128 count = nanoseconds_since_epoch(std::chrono::system_clock::now());
  {
    std::lock_guard lock(mutex);
    // Readings of 100, 100 and 90 give 100, 101 and 102.
    if (count <= last) count = last + 1;
    last = count;
  }
  return std::string(prefix) + "_" + to_decimal(count);
}

std::string new_uuid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The process cannot work without randomness; this never happens on a sane system.
    std::abort();
  }
  // Sets the version to 4 here and the variant bits to 10 below: 0xFF becomes 0x4F and 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

std::string new_prefixed_id(std::string_view prefix) {
  return std::string(prefix) + "_" + new_uuid();
}

}  // namespace korvelt
