#include <gtest/gtest.h>

#include "services/ssh/sftp_wire.h"

namespace korvelt::sftp {
namespace {

std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string framed(std::string body) { return u32(static_cast<std::uint32_t>(body.size())) + body; }

TEST(SftpWireTest, RequestsCarryLengthTypeIdAndFields) {
  EXPECT_EQ(init_request(), framed("\x01" + u32(3)));
  EXPECT_EQ(stat_request(7, "/a"), framed("\x11" + u32(7) + u32(2) + "/a"));
  EXPECT_EQ(mkdir_request(8, "d", 0755), framed("\x0e" + u32(8) + u32(1) + "d" + u32(4) + u32(0755)));
  EXPECT_EQ(open_for_write_request(9, "f", 0644),
            framed("\x03" + u32(9) + u32(1) + "f" + u32(0x1a) + u32(4) + u32(0644)));
  EXPECT_EQ(write_request(10, "h", 0x100000002ULL, "xy"),
            framed("\x06" + u32(10) + u32(1) + "h" + u32(1) + u32(2) + u32(2) + "xy"));
  EXPECT_EQ(close_request(11, "h"), framed(std::string("\x04") + u32(11) + u32(1) + "h"));
}

TEST(SftpWireTest, RepliesAreCutOutOfArbitraryPieces) {
  const std::string stream = framed("\x02" + u32(3)) + framed("\x65" + u32(5) + u32(0) + u32(2) + "OK" + u32(0)) +
                             framed("\x66" + u32(6) + u32(3) + "han");
  ReplyReader reader;
  std::vector<ReplyPacket> got;
  for (char byte : stream) {  // one byte at a time: the channel may split anywhere
    reader.feed(std::string_view(&byte, 1));
    while (auto reply = reader.next()) got.push_back(*reply);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, static_cast<std::uint8_t>(Reply::kVersion));
  EXPECT_EQ(got[1].id, 5u);
  EXPECT_EQ(read_status(got[1]).code, kStatusOk);
  EXPECT_EQ(read_status(got[1]).message, "OK");
  EXPECT_EQ(read_handle(got[2]), "han");
  EXPECT_FALSE(read_handle(got[1]));
  EXPECT_NE(read_status(got[2]).code, kStatusOk) << "a handle is not a status";
}

TEST(SftpWireTest, ALengthNoServerWouldSendBreaksTheReader) {
  struct Case {
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {u32(0), "an empty packet"},
      {u32(64 * 1024 * 1024) + "\x65", "a reply far longer than any answer to these requests"},
      {u32(2) + std::string("\x65\x00", 2), "a reply too short for its id"},
  };
  for (const auto& c : cases) {
    ReplyReader reader;
    reader.feed(c.bytes);
    EXPECT_FALSE(reader.next()) << c.why;
    EXPECT_TRUE(reader.broken()) << c.why;
  }
}

}  // namespace
}  // namespace korvelt::sftp
