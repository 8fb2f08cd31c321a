#pragma once
// The lines of a streamed answer (server-sent events) as they arrive in pieces: bytes
// are kept until their line is complete, so a line split between pieces, or a character
// split between them, is decoded whole. Owned by the one exchange that reads the stream.

#include <functional>
#include <string>
#include <string_view>

namespace korvelt::ai {

class StreamLineBuffer {
 public:
  enum class Scan { kGoOn, kDone };

  // Appends a received piece, then hands the payload of each complete line to `on_payload`
  // (text after "data: ", or the whole line), skipping blank lines and ":" comments. The
  // payload "[DONE]" ends the scan of this piece; lines after it wait for the next one.
  void add_piece(std::string_view piece, const std::function<void(std::string_view payload)>& on_payload);

 private:
  std::string pending_;
};

}  // namespace korvelt::ai
