#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/asset_table.h"

namespace korvelt {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

class AssetTableTest : public testing::Test {
 protected:
  const std::vector<unsigned char> page_ = compress("<!doctype html><title>page</title>");
  const std::vector<unsigned char> script_ = compress("export const x = 1;");
  const std::vector<unsigned char> icon_ = compress(std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  const std::vector<unsigned char> docs_ = compress("<p>docs</p>");
  const std::vector<AssetEntry> entries_ = {
      {"/index.html", page_},
      {"/assets/xterm-BWHqnun6.js", script_},
      {"/favicon.png", icon_},
      {"/guide/index.html", docs_},
  };
  const AssetTable table_{entries_};
};

TEST_F(AssetTableTest, RequestPathsFindTheirEntries) {
  struct Case {
    std::string_view request;
    std::string_view served;
    const char* why;
  };
  const Case cases[] = {
      {"/", "/index.html", "root"},
      {"", "/index.html", "empty path"},
      {"/index.html/", "/index.html", "one trailing slash"},
      {"/hosts/123", "/index.html", "unknown front-end route gets the page"},
      {"/assets/xterm-BWHqnun6.js", "/assets/xterm-BWHqnun6.js", "exact match"},
      {"/assets/xterm%2DBWHqnun6.js", "/assets/xterm-BWHqnun6.js", "percent-decoded"},
      {"/index", "/index.html", ".html appended"},
      {"/guide", "/guide/index.html", "folder index"},
  };
  for (const auto& c : cases) {
    const AssetEntry* entry = table_.resolve_request(c.request);
    ASSERT_NE(entry, nullptr) << c.why;
    EXPECT_EQ(entry->path, c.served) << c.why;
  }
}

TEST_F(AssetTableTest, ServedAssetsAreDecompressedAndTyped) {
  auto script = table_.serve("/assets/xterm-BWHqnun6.js");
  ASSERT_TRUE(script && *script);
  EXPECT_EQ((*script)->body, "export const x = 1;");
  EXPECT_EQ((*script)->content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE((*script)->is_html);

  auto icon = table_.serve("/favicon.png");
  ASSERT_TRUE(icon && *icon);
  EXPECT_EQ((*icon)->body, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  EXPECT_EQ((*icon)->content_type, "image/png");

  auto page = table_.serve("/");
  ASSERT_TRUE(page && *page);
  EXPECT_TRUE((*page)->is_html);
}

TEST(AssetTableMissingPageTest, NothingMatchesWithoutAPage) {
  const std::vector<unsigned char> css = compress("body{}");
  const std::vector<AssetEntry> entries = {{"/assets/index.css", css}};
  const AssetTable table(entries);
  EXPECT_EQ(table.resolve_request("/hosts"), nullptr);
  EXPECT_FALSE(table.serve("/hosts").has_value());
}

TEST(AssetTableDecodeTest, CorruptBlobIsAnError) {
  const std::vector<unsigned char> junk = {0xff, 0xff, 0xff, 0x00};
  EXPECT_FALSE(brotli_decompress(junk));
}

TEST(ContentSecurityPolicyTest, NoEvalAndNoOutsideOrigins) {
  const std::string policy = content_security_policy();
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(policy.find("https://fonts"), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
  EXPECT_TRUE(policy.starts_with("default-src 'self'"));
}

}  // namespace
}  // namespace korvelt
