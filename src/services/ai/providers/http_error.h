#pragma once
// How a provider's refusal reaches the user: error bodies shortened on a character
// boundary, the status with its reason phrase, and Anthropic's transient statuses as
// sentences. Pure functions.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt::ai {

inline constexpr std::size_t kErrorBodyBytes = 240;

// At most `max_bytes` bytes cut back to a character boundary, then "…"; a text within the
// limit is returned unchanged.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes);

// SETUP "{subject} returned {status} {reason}: {shortened body}"; the body as text.
AppError status_failure(std::string_view subject, long status, std::string_view body);

// status_failure for a server that speaks the OpenAI API under `base_url`: a 404 from a
// base that does not end in /v1 adds where such servers serve it.
AppError compatible_status_failure(std::string_view subject, long status, std::string_view body,
                                   std::string_view base_url);

// SETUP: overloaded, rate limit, temporarily unavailable, or the status and body.
AppError map_provider_http_error(std::string_view label, long status, std::string_view body);

}  // namespace korvelt::ai
