#include <gtest/gtest.h>

#include <optional>

#include "services/ssh/sftp/sftp_wire.h"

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


std::string u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)) + u32(static_cast<std::uint32_t>(v)); }

std::string str(const std::string& text) { return u32(static_cast<std::uint32_t>(text.size())) + text; }

ReplyPacket reply_of(std::string framed_bytes) {
  ReplyReader reader;
  reader.feed(framed_bytes);
  auto reply = reader.next();
  EXPECT_TRUE(reply);
  return reply.value_or(ReplyPacket{});
}

TEST(SftpWireTest, ReadRequestsAndTheRepliesOfListingsReadsAndLimits) {
  EXPECT_EQ(read_request(3, "h", 0x10, 0x8000), framed("\x05" + u32(3) + str("h") + u64(0x10) + u32(0x8000)));
  EXPECT_EQ(open_request(4, "f", kOpenRead, std::nullopt), framed("\x03" + u32(4) + str("f") + u32(1) + u32(0)));
  EXPECT_EQ(limits_request(5), framed("\xc8" + u32(5) + str("limits@openssh.com")));

  // Every attribute the server may send, so that the ones after the skipped ones read right.
  const std::string all = u32(0x8000000f) + u64(7) + u32(1) + u32(2) + u32(0100644) + u32(3) + u32(4) + u32(1) +
                          str("x@y") + str("z");
  const std::string dir = u32(0x4) + u32(040755);
  const auto names = read_names(reply_of(framed("\x68" + u32(9) + u32(2) + str("a") + str("-rw a") + all + str("d") +
                                                 str("drwx d") + dir)));
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ((*names)[0].name, "a");
  EXPECT_EQ((*names)[0].attributes.size, 7u);
  EXPECT_EQ((*names)[0].attributes.permissions, 0100644u);
  EXPECT_TRUE((*names)[1].attributes.is_folder());
  EXPECT_FALSE((*names)[1].attributes.size);

  EXPECT_FALSE(read_names(reply_of(framed("\x68" + u32(9) + u32(1000000) + str("a") + str("a") + dir))))
      << "a count the bytes do not hold";
  EXPECT_EQ(read_attrs(reply_of(framed("\x69" + u32(1) + dir)))->permissions, 040755u);
  EXPECT_EQ(read_data(reply_of(framed("\x67" + u32(2) + str("bytes")))), "bytes");
  EXPECT_FALSE(read_data(reply_of(framed("\x67" + u32(2) + u32(10) + "short"))));

  const auto version = read_version(reply_of(framed("\x02" + u32(3) + str("limits@openssh.com") + str("1"))));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->version, 3u);
  EXPECT_TRUE(version->announces(kLimitsExtension, "1"));
  EXPECT_FALSE(version->announces(kLimitsExtension, "2"));
  const auto limits = read_limits(reply_of(framed("\xc9" + u32(5) + u64(262144) + u64(261120) + u64(261120) + u64(0))));
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->read_length, 261120u);
  EXPECT_EQ(limits->open_handles, 0u);
}

TEST(SftpWireTest, ManyRepliesInOneFeedComeOutInOrder) {
  std::string stream;
  for (std::uint32_t id = 1; id <= 300; ++id) stream += framed("\x67" + u32(id) + str(std::string(1000, 'd')));
  ReplyReader reader;
  std::uint32_t expected = 1;
  for (std::size_t at = 0; at < stream.size(); at += 70000) {
    reader.feed(std::string_view(stream).substr(at, 70000));
    while (auto reply = reader.next()) EXPECT_EQ(reply->id, expected++);
  }
  EXPECT_EQ(expected, 301u);
}

// The reply still coming in is known by its id once the id is there, so its bytes can
// count for the request it answers; a whole reply or the version reply is no partial.
TEST(SftpWireTest, AReplyStillComingInIsKnownByItsIdOnceTheIdIsThere) {
  const std::string data = framed("\x67" + u32(42) + u32(1000) + std::string(1000, 'd'));
  struct Case {
    std::string fed;
    std::optional<std::uint32_t> id;
    std::size_t bytes;
  };
  const Case cases[] = {
      {data.substr(0, 8), std::nullopt, 0},
      {data.substr(0, 9), 42, 9},
      {data.substr(0, 600), 42, 600},
      {data, std::nullopt, 0},
      {data + data.substr(0, 20), 42, 20},
      {framed("\x02" + u32(3) + std::string(10, 'x')).substr(0, 12), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    ReplyReader reader;
    reader.feed(c.fed);
    while (reader.next()) {
    }
    const auto partial = reader.partial();
    ASSERT_EQ(partial.has_value(), c.id.has_value()) << c.fed.size();
    if (!partial) continue;
    EXPECT_EQ(partial->id, *c.id);
    EXPECT_EQ(partial->bytes, c.bytes);
  }
}

}  // namespace
}  // namespace korvelt::sftp
