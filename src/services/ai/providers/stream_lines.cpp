/*
 * Collects the pieces of a streamed answer in pending_ and hands on the payload of each line once
 * its line feed has arrived.
 */
#include "services/ai/providers/stream_lines.h"

#include "base/utf8.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kTrailingSpace = " \t\r\n\f\v";
constexpr std::string_view kDataPrefix = "data: ";

}  // namespace

void StreamLineBuffer::add_piece(std::string_view piece,
                                 const std::function<void(std::string_view payload)>& on_payload) {
  pending_.append(piece);
  std::size_t line_end;
  while ((line_end = pending_.find('\n')) != std::string::npos) {
    // Decoding waits for the whole line, because a character cut between two pieces would
    // otherwise become replacement marks.
    std::string line = utf8_with_replacements(std::string_view(pending_).substr(0, line_end));
    pending_.erase(0, line_end + 1);
    const auto last = line.find_last_not_of(kTrailingSpace);
    line.erase(last == std::string::npos ? 0 : last + 1);
    if (line.empty() || line.front() == ':') continue;
    std::string_view payload = line;
    if (payload.starts_with(kDataPrefix)) payload.remove_prefix(kDataPrefix.size());
    // The "[DONE]" line is already erased from pending_, so the next call starts with the line
    // after it.
    if (payload == "[DONE]") return;
    on_payload(payload);
  }
}

}  // namespace korvelt::ai
