/*
 * Checks how a release manifest is read, which package addresses are accepted and when an offered
 * version counts as newer. The manifest tests start from one valid JSON document, change it, turn
 * it back into text and compare the parsed fields or the exact error. The address and version
 * tests call their functions directly with tables of inputs and expected answers.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "services/updater/release_manifest.h"
#include "services/updater/semantic_version.h"

namespace korvelt::updater {
namespace {

// Fixed here instead of taken from current_platform_key(), so the manifest tests give the same
// result on each architecture.
constexpr std::string_view kPlatform = "linux-x86_64";

// The windows entry is plain text, which would be refused as the entry of this platform. A
// successful parse therefore shows that entries for other platforms are left unchecked.
nlohmann::json valid_manifest() {
  return {{"version", "1.2.0"},
          {"notes", "Faster reconnects."},
          {"pub_date", "2024-05-01T10:00:00Z"},
          {"platforms",
           {{"linux-x86_64", {{"url", "https://releases.example.com/korvelt-1.2.0.tar.gz"}, {"signature", "c2ln"}}},
            {"windows-x86_64", "other platforms are not read"}}}};
}

// Goes through dump() so that the parser gets text, as it would from a download. The default
// policy is the strict one, without loopback HTTP.
Result<ReleaseManifest> parse(const nlohmann::json& document, UpdateUrlPolicy policy = {}) {
  return parse_release_manifest(document.dump(), kPlatform, policy);
}

TEST(UpdaterManifestTest, ReadsTheEntryOfThisPlatform) {
  const auto manifest = parse(valid_manifest());
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version, "1.2.0");
  EXPECT_EQ(manifest->notes, "Faster reconnects.");
  EXPECT_EQ(manifest->pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(manifest->url, "https://releases.example.com/korvelt-1.2.0.tar.gz");
  EXPECT_EQ(manifest->signature, "c2ln");
}

// Covers both ways to leave an optional field out: notes is present with a null value, pub_date is
// gone from the object. Both must come back as empty optionals.
TEST(UpdaterManifestTest, NotesAndDateMayBeNullOrAbsent) {
  auto document = valid_manifest();
  document["notes"] = nullptr;
  document.erase("pub_date");
  const auto manifest = parse(document);
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_FALSE(manifest->notes);
  EXPECT_FALSE(manifest->pub_date);
}

TEST(UpdaterManifestTest, RefusesManifestsThatDoNotRead) {
  // Builds the expected sentence around a dotted path, so field("version", "is missing.") gives:
  // The release manifest field "version" is missing.
  const auto field = [](const char* path, const char* problem) {
    return std::string("The release manifest field \"") + path + "\" " + problem;
  };
  const struct {
    const char* reason;
    // Damages one thing in an otherwise valid document, so the expected sentence can only come
    // from that change. The last case replaces the whole document with a list.
    std::function<void(nlohmann::json&)> change;
    std::string sentence;
  } cases[] = {
      {"no version", [](auto& d) { d.erase("version"); }, field("version", "is missing.")},
      {"numeric version", [](auto& d) { d["version"] = 12; }, field("version", "must be text.")},
      {"version that is no version number", [](auto& d) { d["version"] = "latest"; },
       "The release manifest version is not a valid version number."},
      {"notes as a list", [](auto& d) { d["notes"] = nlohmann::json::array(); },
       field("notes", "must be text or null.")},
      {"date as a number", [](auto& d) { d["pub_date"] = 5; }, field("pub_date", "must be text or null.")},
      {"no platforms", [](auto& d) { d.erase("platforms"); }, field("platforms", "is missing.")},
      {"platforms as a list", [](auto& d) { d["platforms"] = nlohmann::json::array(); },
       field("platforms", "must be an object.")},
      {"no entry for this platform", [](auto& d) { d["platforms"].erase("linux-x86_64"); },
       "The release manifest offers no package for linux-x86_64."},
      {"entry as text", [](auto& d) { d["platforms"]["linux-x86_64"] = "x"; },
       field("platforms.linux-x86_64", "must be an object.")},
      {"no url", [](auto& d) { d["platforms"]["linux-x86_64"].erase("url"); },
       field("platforms.linux-x86_64.url", "is missing.")},
      {"no signature", [](auto& d) { d["platforms"]["linux-x86_64"].erase("signature"); },
       field("platforms.linux-x86_64.signature", "is missing.")},
      {"signature as a number", [](auto& d) { d["platforms"]["linux-x86_64"]["signature"] = 1; },
       field("platforms.linux-x86_64.signature", "must be text.")},
      {"plain http package", [](auto& d) { d["platforms"]["linux-x86_64"]["url"] = "http://releases.example.com/a"; },
       "The release manifest offers a package address that is not HTTPS."},
      {"top level is a list", [](auto& d) { d = nlohmann::json::array(); },
       "The release manifest is not a JSON object."},
  };
  for (const auto& c : cases) {
    // A fresh document for each case keeps the damage of one from leaking into the next.
    auto document = valid_manifest();
    c.change(document);
    const auto result = parse(document);
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), AppError::conflict(c.sentence)) << c.reason;
  }
}

TEST(UpdaterManifestTest, TextThatIsNotJsonIsRefused) {
  // The last text is a complete object followed by a stray x: the parser must refuse trailing text
  // and not stop at the closing brace.
  for (const std::string_view text : {"", "{\"version\":", "<html>502</html>", "{\"version\":\"1.2.0\"} x"}) {
    const auto result = parse_release_manifest(text, kPlatform, {});
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().message, "The release manifest is not valid JSON.") << text;
  }
}

TEST(UpdaterManifestTest, OnlyHttpsAddressesPassUnlessTheLoopbackSeamIsOn) {
  const UpdateUrlPolicy strict;
  const UpdateUrlPolicy loopback{true};
  const struct {
    std::string_view url;
    bool strict_allows;
    bool loopback_allows;
  } cases[] = {
      {"https://releases.example.com/latest.json", true, true},
      {"HTTPS://releases.example.com/latest.json", true, true},
      {"https:///latest.json", false, false},
      {"https://releases.example.com/a b", false, false},
      {"http://releases.example.com/latest.json", false, false},
      {"ftp://releases.example.com/latest.json", false, false},
      {"file:///etc/passwd", false, false},
      {"http://127.0.0.1:8080/latest.json", false, true},
      {"http://127.0.0.1/latest.json", false, true},
      {"http://127.0.0.1.example.com/latest.json", false, false},
      {"http://127.0.0.1:80@example.com/latest.json", false, false},
      {"http://localhost/latest.json", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_update_url(c.url, strict), c.strict_allows) << c.url;
    EXPECT_EQ(is_allowed_update_url(c.url, loopback), c.loopback_allows) << c.url;
  }
}

// The table follows semantic version precedence. Numbers compare as numbers, so 1.1.10 is above
// 1.1.9 and rc.10 above rc.9. A pre-release ranks below its release, a text identifier such as rc
// above a numeric one such as 1, and rc.1 above the shorter rc. Build metadata does not count, so
// 1.1.0+build.7 is not newer than 1.1.0.
TEST(UpdaterManifestTest, OffersOnlyVersionsAboveTheRunningOne) {
  const struct {
    const char* offered;
    const char* running;
    bool newer;
  } cases[] = {
      {"1.2.0", "1.1.0", true},        {"1.1.0", "1.1.0", false},         {"1.0.9", "1.1.0", false},
      {"1.1.10", "1.1.9", true},       {"2.0.0", "1.99.99", true},        {"1.2.0-beta.1", "1.1.0", true},
      {"1.1.0-rc.1", "1.1.0", false},  {"1.1.0", "1.1.0-rc.1", true},     {"1.1.0+build.7", "1.1.0", false},
      {"1.1.0-rc.10", "1.1.0-rc.9", true}, {"1.1.0-rc", "1.1.0-1", true}, {"1.1.0-rc.1", "1.1.0-rc", true},
  };
  for (const auto& c : cases) {
    ReleaseManifest manifest;
    manifest.version = c.offered;
    const auto newer = offers_newer_version(manifest, c.running);
    // The result has two layers: this line checks that both versions could be read, and the
    // dereferenced value below is the actual answer.
    ASSERT_TRUE(newer) << c.offered;
    EXPECT_EQ(*newer, c.newer) << c.offered << " against " << c.running;
  }
}

TEST(UpdaterManifestTest, VersionNumbersReadStrictly) {
  // The last text has 20 digits and exceeds the largest 64-bit number, 18446744073709551615, so
  // the parser must report overflow as a failure and not wrap around.
  for (const std::string_view text : {"1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                                       "1.2.3+", "", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemanticVersion::parse(text)) << text;
  }
  const auto version = SemanticVersion::parse("10.20.30-alpha.1+sha.5114f85");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 10u);
  EXPECT_EQ(version->patch, 30u);
  // The pre-release part is split at its dots and kept as text, even the numeric 1. The build part
  // after the plus sign does not end up in it.
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"alpha", "1"}));

  ReleaseManifest manifest;
  manifest.version = "1.2.0";
  // An unreadable running version is a setup error, while a bad version in the manifest is a
  // conflict, because the fault then lies with the downloaded document.
  EXPECT_EQ(offers_newer_version(manifest, "dev").error(),
            AppError::setup("The running version is not a valid version number."));
}

TEST(UpdaterManifestTest, PlatformKeyNamesLinuxAndTheArchitecture) {
  const auto key = current_platform_key();
  EXPECT_TRUE(key.starts_with("linux-")) << key;
  // The prefix linux- is six characters long, so a longer key must also carry an architecture.
  EXPECT_GT(key.size(), 6u);
}

}  // namespace
}  // namespace korvelt::updater
