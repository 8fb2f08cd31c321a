#include <gtest/gtest.h>

#include "services/ai/providers/stream_lines.h"

namespace korvelt::ai {
namespace {

std::vector<std::string> payloads_of(const std::vector<std::string>& pieces) {
  StreamLineBuffer buffer;
  std::vector<std::string> payloads;
  for (const auto& piece : pieces) {
    buffer.add_piece(piece, [&](std::string_view payload) { payloads.emplace_back(payload); });
  }
  return payloads;
}

TEST(AiStreamLinesTest, LinesAreTakenWholeWhateverThePieces) {
  const struct {
    const char* reason;
    std::vector<std::string> pieces;
    std::vector<std::string> payloads;
  } cases[] = {
      {"a line split across pieces waits for its line feed", {"data: {\"a\"", ":1}\n"}, {"{\"a\":1}"}},
      {"a character split across pieces is decoded whole", {"data: caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}},
      {"a trailing carriage return is stripped", {"data: x\r\n"}, {"x"}},
      {"comments, blank lines and keep-alives emit nothing", {": keep-alive\n\n\r\ndata: y\n"}, {"y"}},
      {"an event line is passed as a whole line", {"event: message\n"}, {"event: message"}},
      {"no space after the colon keeps the whole line", {"data:{}\n"}, {"data:{}"}},
      {"DONE with CR ends the scan of its piece", {"data: a\ndata: [DONE]\r\ndata: b\n"}, {"a"}},
      {"lines after DONE wait for the next piece", {"data: [DONE]\ndata: b\n", "data: c\n"}, {"b", "c"}},
      {"text without a line feed is never taken", {"data: tail"}, {}},
      {"an invalid byte becomes U+FFFD", {"data: a\xFF" "b\n"}, {"a\xEF\xBF\xBD" "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(payloads_of(c.pieces), c.payloads) << c.reason;
}

}  // namespace
}  // namespace korvelt::ai
