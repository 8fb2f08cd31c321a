#pragma once
// Byte-level UTF-8 helpers for texts that come from outside (remote command output, HTTP
// bodies, streamed pieces, stored secrets): checks, a lossy decoding and character
// boundaries. Pure; safe from
// any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvelt {

// The sequence at the start of a non-empty text: its length when it is well-formed,
// otherwise the length of its longest beginning that could have been (at least 1), which
// stands for one replacement character.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence utf8_sequence_at(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Each invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

// The code points of the text, each invalid sequence as U+FFFD.
std::u32string utf8_code_points(std::string_view bytes);

// The largest character boundary at or below `max_bytes` (the text's length when shorter).
std::size_t utf8_floor_boundary(std::string_view text, std::size_t max_bytes);

// The byte length of the first `count` characters (the whole text when it has fewer).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);

}  // namespace korvelt
