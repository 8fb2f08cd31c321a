/*
 * Turns a refused HTTP exchange into a setup error with a readable sentence. status_failure is the
 * common form. compatible_status_failure appends a hint to its message, and
 * map_provider_http_error falls back to it when no transient case matches.
 */
#include "services/ai/providers/http_error.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "services/http/http_status.h"

namespace korvelt::ai {

// The ellipsis comes on top of the limit: with max_bytes 4, the five bytes of "abcé" are cut to 3
// and give "abc…", 6 bytes.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(text.substr(0, utf8_floor_boundary(text, max_bytes))) + "\u2026";
}

AppError status_failure(std::string_view subject, long status, std::string_view body) {
  // Invalid bytes are replaced first, so the cut works on valid UTF-8 and the limit applies to the
  // replaced text.
  return AppError::setup(std::string(subject) + " returned " + http::status_with_reason(status) + ": " +
                         truncate_with_ellipsis(utf8_with_replacements(body), kErrorBodyBytes));
}

AppError compatible_status_failure(std::string_view subject, long status, std::string_view body,
                                   std::string_view base_url) {
  AppError error = status_failure(subject, status, body);
  std::string base = trim_text(base_url);
  while (base.ends_with('/')) base.pop_back();
  // Trailing slashes are gone by now, so a base ending in "/v1/" gets no hint.
  if (status == 404 && !base.ends_with("/v1")) {
    error.message += " The base URL of OpenAI-compatible servers usually ends in /v1.";
  }
  return error;
}

AppError map_provider_http_error(std::string_view label, long status, std::string_view body) {
  const std::string lowered = ascii_lower(body);
  const std::string name(label);
  // The order decides: a 429 whose body says "Overloaded" gets this message, not the rate limit
  // one below.
  if (status == 529 || lowered.find("overloaded") != std::string::npos) {
    return AppError::setup(name +
                           " is temporarily overloaded. Wait a few seconds and try again, or switch to a lighter "
                           "model (e.g. Haiku) in Settings.");
  }
  if (status == 429 || lowered.find("rate limit") != std::string::npos) {
    return AppError::setup(name + " rate limit reached. Wait a moment or check your account quota.");
  }
  if (status == 502 || status == 503) {
    return AppError::setup(name + " is temporarily unavailable (" + std::to_string(status) + "). Try again shortly.");
  }
  return status_failure(label, status, body);
}

}  // namespace korvelt::ai
