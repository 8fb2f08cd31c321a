#pragma once
// The events of a server-sent event stream as its body arrives in pieces: lines are kept
// until complete (a line may end in "\n", "\r\n" or "\r"), the "data" lines of one event
// are joined with "\n", and the event is handed over at the blank line that ends it.
// Other fields ("event", "id", "retry") and ":" comments are read past. What is kept
// between pieces is at most one line and one event's data, so the caller's bound on the
// body bounds it too. Owned by the one exchange that reads the stream.

#include <functional>
#include <string>
#include <string_view>

namespace korvelt::http {

class EventStreamReader {
 public:
  // Returns false to stop reading; add_piece then returns false too.
  using OnEvent = std::function<bool(std::string_view data)>;

  bool add_piece(std::string_view piece, const OnEvent& on_event);

 private:
  bool take_line(std::string_view line, const OnEvent& on_event);

  std::string line_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;  // a "\r" ended the last line; a "\n" right after it adds none
};

}  // namespace korvelt::http
