/*
 * Checks the small rules behind SSH and terminal work without contacting a server. A test either
 * feeds inputs to one function and compares the results, or drives an ExecCapture through take,
 * tick and finish while its sink records what is sent. Those capture times are offsets from one
 * stored start, so batching by time is tested without sleeping.
 */
#include <gtest/gtest.h>

#include <span>

#include "base/base64.h"
#include "services/ssh/exec/exec_capture.h"
#include "services/ssh/host_key.h"
#include "services/ssh/sftp/upload_paths.h"
#include "services/terminal/terminal_size.h"
#include "services/terminal/write_payload.h"

namespace korvelt {
namespace {

// Zero is replaced before the range is applied: 0 columns give 80, while 10 are raised to the
// lower bound 20 and 501 cut to 500. Rows follow the same rule with 24 and the range 5 to 200.
TEST(TerminalSizeTest, ZeroPicksTheDefaultAndOtherValuesAreHeldToTheirRange) {
  struct Case {
    std::uint16_t cols, rows, want_cols, want_rows;
  };
  for (const Case& c : std::initializer_list<Case>{{0, 0, 80, 24},
                                                   {10, 3, 20, 5},
                                                   {20, 5, 20, 5},
                                                   {21, 6, 21, 6},
                                                   {501, 201, 500, 200},
                                                   {65535, 65535, 500, 200}}) {
    const auto size = clamp_terminal_size(c.cols, c.rows);
    EXPECT_EQ(size.cols, c.want_cols) << c.cols;
    EXPECT_EQ(size.rows, c.want_rows) << c.rows;
  }
}

TEST(WritePayloadTest, OnlyTheExplicitPrefixIsDecoded) {
  struct Case {
    const char* data;
    std::string want;
    const char* why;
  };
  // A Base64 character carries six bits: YWJj has 24, which make three bytes. In /w== the values
  // 63 and 48 give 12 bits; the first eight are 0xff and the last four are dropped.
  const Case cases[] = {
      {"base64:YWJj", "abc", "the prefix form carries bytes"},
      {"base64:Y W\nJ=j", "abc", "white space and '=' are skipped anywhere"},
      {"base64:", "", "the prefix alone sends nothing"},
      {"base64:Y", "", "six bits make no byte"},
      {"base64:/w==", "\xff", "bytes that are not UTF-8 can be sent"},
      {"test", "test", "a typed word that is valid Base64 stays text"},
      {"Base64:YWJj", "Base64:YWJj", "a capital B is plain text"},
      {"base64YWJj", "base64YWJj", "without the colon it is plain text"},
      {"ls\r", "ls\r", "plain input"},
      {"", "", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_write_payload(c.data), c.want) << c.why;
}

// This decoder is stricter than the write payload's, which skips white space and '='. Accepted
// text has one spelling for its bytes, so encoding the result gives the same text back.
TEST(Base64Test, StrictDecodingAcceptsOnlyCanonicalPaddedText) {
  EXPECT_EQ(base64_encode("\xff"), "/w==");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_decode_strict("YWJj"), "abc");
  EXPECT_EQ(base64_decode_strict("/w=="), "\xff");
  // YWJ lacks padding and YW=j pads in the middle. In /x== the x is 49, so the four unused bits
  // are 0001, not zero: a second spelling of 0xff. The rest carry line breaks or are padding
  // alone.
  for (const char* bad : {"YWJ", "YW=j", "/x==", "YWJj\n", "====", "ls\r\n"}) {
    EXPECT_FALSE(base64_decode_strict(bad).has_value()) << bad;
  }
}

// A single colon followed by digits counts as a port, so srv1:2222 stays as it is. In srv1: no
// digits follow, and the text becomes srv1::22, distinct from srv1:22. A bare IPv6 address gets
// brackets, since fe80::1:22 would itself read as an address.
TEST(FormatHostPortTest, AddressTextsNeverSpanPorts) {
  struct Case {
    const char* host;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{{"srv1", "srv1:22"},
                                                   {"srv1:2222", "srv1:2222"},
                                                   {"srv1:", "srv1::22"},
                                                   {"Srv1", "Srv1:22"},
                                                   {"fe80::1", "[fe80::1]:22"},
                                                   {"2001:db8::ab", "[2001:db8::ab]:22"},
                                                   {"[fe80::1]:2200", "[fe80::1]:2200"},
                                                   {"[fe80::1]", "[fe80::1]:22"},
                                                   {"127.0.0.1", "127.0.0.1:22"}}) {
    EXPECT_EQ(format_host_port(c.host, 22), c.want) << c.host;
  }
}

TEST(HostWithoutUserTest, TakesWhatFollowsTheFirstAt) {
  EXPECT_EQ(host_without_user("srv1"), "srv1");
  EXPECT_EQ(host_without_user("root@srv1"), "srv1");
  EXPECT_EQ(host_without_user("a@b@srv1"), "b@srv1");
  EXPECT_EQ(host_without_user("root@"), "");
}

TEST(HostKeyPreferenceTest, TrustedFamiliesComeFirst) {
  EXPECT_EQ(host_key_algorithm_preference({}),
            "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-256,rsa-sha2-512");
  // One stored ssh-rsa key moves two signature names to the front, because an RSA key can sign
  // with either hash. The 512 name leads there, although the default list has 256 first.
  KnownHost rsa;
  rsa.key_type = "ssh-rsa";
  EXPECT_EQ(host_key_algorithm_preference({rsa}),
            "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521");
  KnownHost p521;
  p521.key_type = "ecdsa-sha2-nistp521";
  EXPECT_TRUE(host_key_algorithm_preference({p521}).starts_with("ecdsa-sha2-nistp521,ssh-ed25519,"));
  KnownHost p384;
  p384.key_type = "ecdsa-sha2-nistp384";
  EXPECT_EQ(host_key_algorithm_preference({p384}),
            "ecdsa-sha2-nistp384,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp521,rsa-sha2-256,rsa-sha2-512");
}

TEST(DescribeServerKeyTest, RefusesWhatIsNotAKeyWeTrust) {
  auto malformed = describe_server_key("xx");
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().message.starts_with("Unknown server key: "));
  // The length is given because the text holds zero bytes, where a plain literal would end. It
  // counts 4 bytes of length, 7 of name, then 4 and 1 for one more field: 16.
  const std::string dss("\0\0\0\7ssh-dss\0\0\0\1\1", 16);
  auto refused = describe_server_key(dss);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::string("HOST_KEY"));
  EXPECT_EQ(refused.error().message, "Unsupported server key algorithm: ssh-dss");
}

TEST(ExcludePatternTest, FoldersNamesAndWildcards) {
  struct Case {
    const char* path;
    const char* pattern;
    bool excluded;
  };
  // A plain name such as .env matches at any depth. Wildcards behave as if tested on the whole
  // path with '*' crossing slashes: *.pem catches keys/server.pem, but .env.* must match from the
  // first character and misses config/.env.local.
  const Case cases[] = {
      {"secrets", "secrets/**", true},      {"secrets/a.txt", "secrets/**", true},
      {"app/secrets", "secrets/**", false}, {".env", ".env", true},
      {"config/.env", ".env", true},        {".env.local", ".env", false},
      {".env.local", ".env.*", true},       {"config/.env.local", ".env.*", false},
      {"keys/server.pem", "*.pem", true},   {"config/a.json", "config/?.json", true},
      {"config/ab.json", "config/?.json", false}, {"a.key", "  *.key  ", true},
      {"a.key", "   ", false},             {"Secrets", "secrets/**", false},
  };
  for (const auto& c : cases) EXPECT_EQ(exclude_pattern_matches(c.path, c.pattern), c.excluded) << c.path << " " << c.pattern;
}

struct EntryCase {
  const char* path;
  bool is_directory;
  const char* pattern;
  bool excluded;
};

void expect_exclusions(std::span<const EntryCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(exclude_pattern_matches(c.path, c.pattern, c.is_directory), c.excluded) << c.path << " " << c.pattern;
  }
}

// "dir/" names a folder, skipped with everything under it wherever it stands.
TEST(ExcludePatternTest, AFolderPatternSkipsThatFolderAtAnyDepth) {
  // Whole path components are compared, so .github, my.git and latests do not match. A pattern of
  // two components needs both in a row, as in pkg/build/out. A lone slash names no folder and
  // excludes nothing.
  const EntryCase cases[] = {
      {".git", true, ".git/", true},
      {".git/objects/ab/cdef", false, ".git/", true},
      {"vendor/lib/.git", true, ".git/", true},
      {"vendor/lib/.git/HEAD", false, ".git/", true},
      {".git", false, ".git/", false},  // a file of that name is not the folder
      {".github", true, ".git/", false},
      {"my.git", true, ".git/", false},
      {"web/node_modules/react/index.js", false, "node_modules/", true},
      {"app/__pycache__", true, "__pycache__/", true},
      {"tests", true, " tests/ ", true},
      {"src/tests/unit/a.cpp", false, "tests/", true},
      {"src/latests", true, "tests/", false},
      {"pkg/build/out", true, "build/out/", true},
      {"pkg/build/outer", true, "build/out/", false},
      {"a/x.egg-info/PKG-INFO", false, "*.egg-info/", true},
      {"anything", true, "/", false},
  };
  expect_exclusions(cases);
}

// A leading "/" anchors a pattern at the root of the upload, whatever its form.
TEST(ExcludePatternTest, ALeadingSlashAnchorsThePatternAtTheRoot) {
  // Without the closing slash /build covers a file as well as a folder. White space is trimmed
  // before the leading slash is looked for, as the padded /config/?.json case shows.
  const EntryCase cases[] = {
      {"build", true, "/build/", true},
      {"build/app.js", false, "/build/", true},
      {"sub/build", true, "/build/", false},
      {"sub/build/app.js", false, "/build/", false},
      {"pkg/build", true, "/pkg/build/", true},
      {"x/pkg/build", true, "/pkg/build/", false},
      {"build", true, "/build", true},
      {"build", false, "/build", true},
      {"sub/build", true, "/build", false},
      {"secrets/a.txt", false, "/secrets/**", true},
      {"app/secrets/a.txt", false, "/secrets/**", false},
      {"a.log", false, "/*.log", true},
      {"config/a.json", false, " /config/?.json ", true},
      {"x/config/a.json", false, "/config/?.json", false},
  };
  expect_exclusions(cases);
}

TEST(RemoteDirPrefixesTest, LevelsFromTheTop) {
  // Parents come before their children, so a caller can create the folders in this order. Doubled
  // and trailing slashes add no level, and a relative path stays relative.
  EXPECT_EQ(remote_dir_prefixes("/srv//app/dist/"), (std::vector<std::string>{"/srv", "/srv/app", "/srv/app/dist"}));
  EXPECT_EQ(remote_dir_prefixes("site/public"), (std::vector<std::string>{"site", "site/public"}));
  EXPECT_TRUE(remote_dir_prefixes("  ").empty());
  EXPECT_TRUE(remote_dir_prefixes("/").empty());
  // A component that is exactly .. counts, even where a/../b would resolve to a place inside. In
  // a/..b/c\d the dots are part of a name and the backslash separates nothing.
  EXPECT_TRUE(leaves_folder("a/../b"));
  EXPECT_TRUE(leaves_folder(".."));
  EXPECT_FALSE(leaves_folder("a/..b/c\\d"));
}

class ExecCaptureTest : public ::testing::Test {
 protected:
  using Clock = ExecCapture::Clock;
  std::vector<std::pair<std::string, std::string>> calls;
  std::shared_ptr<ExecOutputSink> sink = std::make_shared<ExecOutputSink>(
      [this](std::string_view stream, std::string_view chunk) { calls.emplace_back(stream, chunk); });
  Clock::time_point t0 = Clock::now();
};

TEST_F(ExecCaptureTest, TheCapKeepsExactlyItsBytesAndFlagsTheRest) {
  ExecCapture exact(4, sink, t0);
  exact.take(ExecStream::kStdout, "abcd", t0);
  exact.finish();
  EXPECT_EQ(exact.output().stdout_bytes, "abcd");
  EXPECT_FALSE(exact.output().truncated);

  ExecCapture over(4, sink, t0);
  over.take(ExecStream::kStdout, "abcde", t0);
  EXPECT_EQ(over.output().stdout_bytes, "abcd");
  EXPECT_TRUE(over.output().truncated);
  EXPECT_EQ(calls.back().second, "abcd");  // flushed at once when the cap is reached

  calls.clear();
  // With a cap of 0 a byte of output still counts as truncation, but nothing is kept and finish
  // has nothing to send.
  ExecCapture none(0, sink, t0);
  none.take(ExecStream::kStderr, "x", t0);
  none.finish();
  EXPECT_TRUE(none.output().truncated);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ExecCaptureTest, TheFeedIsBatchedBySizeAndTime) {
  ExecCapture capture(1 << 20, sink, t0);
  capture.take(ExecStream::kStdout, std::string(3000, 'a'), t0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second.size(), 3000u);
  capture.take(ExecStream::kStdout, "b", t0 + std::chrono::milliseconds(10));
  EXPECT_EQ(calls.size(), 1u);  // small and soon: kept
  // The streams wait separately: the late stderr byte goes out at 200 ms, while the older stdout
  // byte stays until finish.
  capture.take(ExecStream::kStderr, "e", t0 + std::chrono::milliseconds(200));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"stderr", "e"}));
  capture.finish();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (std::pair<std::string, std::string>{"stdout", "b"}));
}

TEST_F(ExecCaptureTest, WhatWaitsGoesOutOnTheTimerWithoutNewData) {
  using std::chrono::milliseconds;
  ExecCapture capture(1 << 20, sink, t0);
  EXPECT_FALSE(capture.flush_due());
  capture.take(ExecStream::kStdout, "Building\n", t0 + milliseconds(10));
  EXPECT_TRUE(calls.empty()) << "small and soon: kept";
  ASSERT_TRUE(capture.flush_due());
  // The due time counts from the start of the capture, not from the arrival: 0 + 150 rather than
  // 10 + 150. With nothing waiting, flush_due is empty.
  EXPECT_EQ(*capture.flush_due(), t0 + milliseconds(150));
  capture.tick(t0 + milliseconds(100));
  EXPECT_TRUE(calls.empty());
  capture.tick(t0 + milliseconds(160));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"stdout", "Building\n"}));
  EXPECT_FALSE(capture.flush_due());
  capture.tick(t0 + milliseconds(5000));
  EXPECT_EQ(calls.size(), 1u) << "nothing is sent twice";
}

TEST_F(ExecCaptureTest, SplitCharactersArriveAsReplacementsButTheCaptureKeepsBytes) {
  ExecCapture capture(1 << 20, sink, t0);
  // These two bytes form one character. Both times lie past the 150 ms delay, so each half is sent
  // by itself and turned into a replacement on its own.
  capture.take(ExecStream::kStdout, "\xc3", t0 + std::chrono::milliseconds(200));
  capture.take(ExecStream::kStdout, "\xa9", t0 + std::chrono::milliseconds(400));
  EXPECT_EQ(capture.output().stdout_bytes, "\xc3\xa9");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].second, "\xEF\xBF\xBD");
  EXPECT_EQ(calls[1].second, "\xEF\xBF\xBD");
  // The bytes e2 82 begin a three-byte character that z cuts short; together they give one
  // replacement, not two.
  EXPECT_EQ(utf8_with_replacements("a\xe2\x82z"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace korvelt
