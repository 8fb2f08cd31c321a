/*
 * Splits a body into lines one character at a time and gathers their data into events, keeping
 * unfinished state in the members between calls. An event whose closing blank line never arrives
 * is not delivered.
 */
#include "services/http/event_stream.h"

namespace korvelt::http {

bool EventStreamReader::add_piece(std::string_view piece, const OnEvent& on_event) {
  for (const char c : piece) {
    const bool skip = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (skip) continue;
    if (c != '\n' && c != '\r') {
      line_.push_back(c);
      continue;
    }
    const std::string line = std::move(line_);
    line_.clear();
    if (!take_line(line, on_event)) return false;
  }
  return true;
}

bool EventStreamReader::take_line(std::string_view line, const OnEvent& on_event) {
  if (line.empty()) {
    // A flag rather than data_.empty(): a lone "data:" line still yields an event, with empty
    // text.
    if (!has_data_) return true;
    const std::string data = std::move(data_);
    data_.clear();
    has_data_ = false;
    return on_event(data);
  }
  if (line.front() == ':') return true;
  const auto colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field != "data") return true;
  // "data: a" followed by "data: b" gives "a\nb".
  if (has_data_) data_.push_back('\n');
  data_.append(value);
  has_data_ = true;
  return true;
}

}  // namespace korvelt::http
