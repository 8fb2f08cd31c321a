/*
 * Checks that minisign public keys and signatures are parsed and verified, and that damaged ones
 * are refused with the right error. A MinisignTestKey makes a key pair and signs in memory, and
 * the returned parts can be edited before they are encoded as a file. verify_files() then runs the
 * whole path from base64 text to verdict. Problems with the public key are expected as setup
 * errors, problems with the signature as conflicts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/build_config.h"
#include "services/updater/minisign.h"
#include "tests/support/minisign_test_key.h"

namespace korvelt::updater {
namespace {

using testing_support::base64_encode;
using testing_support::MinisignSignatureParts;
using testing_support::MinisignTestKey;

const std::string kPackage = "korvelt terminal package bytes \x01\x02\x03";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Parses both files and verifies; the error when any step refuses.
Result<void> verify_files(const std::string& key_base64, const std::string& signature_base64,
                          std::string_view message) {
  // The first step that fails decides the error, so a test that expects a signature error needs a
  // readable key.
  auto key = parse_minisign_public_key(key_base64);
  if (!key) return fail(key.error());
  auto signature = parse_minisign_signature(signature_base64);
  if (!signature) return fail(signature.error());
  return verify_minisign(*key, *signature, bytes(message));
}

TEST(UpdaterMinisignTest, ValidSignaturesVerify) {
  const MinisignTestKey key;
  // Covers both minisign modes: one signs the message itself, the other signs a hash of it.
  for (const bool prehashed : {false, true}) {
    const auto parts = key.sign(kPackage, prehashed);
    EXPECT_TRUE(verify_files(key.public_key_base64(), parts.file_base64(), kPackage)) << parts.algorithm;
  }
}

TEST(UpdaterMinisignTest, EmptyMessageAndCrLfFilesVerify) {
  const MinisignTestKey key;
  EXPECT_TRUE(verify_files(key.public_key_base64(), key.sign("").file_base64(), ""));
  // Rewrites the decoded file with CRLF line ends and encodes it again. The trusted comment is
  // itself signed, so a carriage return left at its end would break verification.
  std::string crlf;
  for (const char c : key.sign(kPackage).file()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(verify_files(key.public_key_base64(), base64_encode(crlf), kPackage));
}

TEST(UpdaterMinisignTest, ReadsKeyAndSignatureFields) {
  const MinisignTestKey key;
  const auto parsed_key = parse_minisign_public_key(key.public_key_base64());
  ASSERT_TRUE(parsed_key);
  EXPECT_EQ(std::memcmp(parsed_key->key_id.data(), key.key_id().data(), 8), 0);

  const auto signature = parse_minisign_signature(key.sign(kPackage, true, "file:a.tar.gz").file_base64());
  ASSERT_TRUE(signature);
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "file:a.tar.gz");
}

TEST(UpdaterMinisignTest, KeyIdIsPrintedAsMinisignDoes) {
  const MinisignKeyId id{0xB3, 0x84, 0xEE, 0xA5, 0x21, 0xF7, 0x07, 0x3C};
  // The id is printed from its last byte to its first, in upper case with two digits per byte: 3C
  // comes first, then 07 with its leading zero, and B3 comes last.
  EXPECT_EQ(format_key_id(id), "3C07F721A5EE84B3");
}

struct TamperCase {
  const char* reason;
  // Takes the key as an argument because the test creates it after the table, and the signature
  // must belong to the key that verifies it.
  std::function<std::string(const MinisignTestKey&)> signature_base64;
  std::string message;
  AppError expected;
};

TEST(UpdaterMinisignTest, SpoiledSignaturesAreRefusedWithTheirSentence) {
  std::string flipped = kPackage;
  // Flips the lowest bit of the fourth character, turning the v of korvelt into a w. The length
  // stays the same.
  flipped[3] ^= 0x01;
  const auto mismatch = AppError::conflict("The update signature does not match the release key.");
  const std::vector<TamperCase> cases = {
      {"one byte of the package changed", [](const auto& k) { return k.sign(kPackage).file_base64(); }, flipped,
       mismatch},
      {"one byte changed under a prehashed signature",
       [](const auto& k) { return k.sign(kPackage, true).file_base64(); }, flipped, mismatch},
      {"a plain signature relabelled as prehashed",
       [](const auto& k) {
         auto parts = k.sign(kPackage);
         // Only the label changes. The verifier now checks the signature against a hash of the
         // package, which is not what was signed.
         parts.algorithm = "ED";
         return parts.file_base64();
       },
       kPackage, mismatch},
      {"signed by another key with the same key id",
       [](const auto& k) {
         MinisignTestKey other;
         auto parts = other.sign(kPackage);
         // Copying the key id gets the signature past the id comparison, so the refusal has to
         // come from the signature check itself.
         parts.key_id = k.key_id();
         return parts.file_base64();
       },
       kPackage, mismatch},
      {"key id of another key",
       [](const auto& k) {
         auto parts = k.sign(kPackage);
         parts.key_id[0] = static_cast<char>(parts.key_id[0] ^ 0x40);
         return parts.file_base64();
       },
       kPackage,
       AppError::conflict("The update signature was made with a different key than the release key.")},
      {"trusted comment edited after signing",
       [](const auto& k) {
         auto parts = k.sign(kPackage);
         // The package signature is still good here. Only the second signature, which covers the
         // trusted comment, can fail, and it has its own sentence.
         parts.trusted_comment += " (edited)";
         return parts.file_base64();
       },
       kPackage,
       AppError::conflict("The trusted comment of the update signature does not match the release key.")},
      {"outer base64 cut short",
       [](const auto& k) {
         auto text = k.sign(kPackage).file_base64();
         // Padded base64 comes in groups of four characters, so the last group is now incomplete.
         text.pop_back();
         return text;
       },
       kPackage, AppError::conflict("The update signature is not valid base64.")},
      {"file cut after its signature line",
       [](const auto& k) {
         const auto file = k.sign(kPackage).file();
         // The first line, "untrusted comment: ", already contains the searched text from offset
         // 2. Starting at 20 skips that match and finds the real trusted comment line, so the cut
         // keeps the first two lines.
         return base64_encode(file.substr(0, file.find("trusted comment: ", 20)));
       },
       kPackage, AppError::conflict("The update signature is not a minisign signature file.")},
      {"signature line cut short",
       [](const auto& k) {
         auto parts = k.sign(kPackage);
         // An Ed25519 signature has 64 bytes. With 40 the line still decodes as base64 but is too
         // short.
         parts.signature.resize(40);
         return parts.file_base64();
       },
       kPackage, AppError::conflict("The update signature is not a minisign signature file.")},
      {"white space inside the base64",
       [](const auto& k) { return " " + k.sign(kPackage).file_base64(); }, kPackage,
       AppError::conflict("The update signature is not valid base64.")},
      {"unknown algorithm",
       [](const auto& k) {
         auto parts = k.sign(kPackage);
         parts.algorithm = "RS";
         return parts.file_base64();
       },
       kPackage, AppError::conflict("The update signature uses an unsupported algorithm.")},
      {"empty text", [](const auto&) { return std::string(); }, kPackage,
       AppError::conflict("The update signature is not valid base64.")},
  };
  const MinisignTestKey key;
  for (const auto& c : cases) {
    const auto result = verify_files(key.public_key_base64(), c.signature_base64(key), c.message);
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), c.expected) << c.reason;
  }
}

TEST(UpdaterMinisignTest, MalformedPublicKeysAreSetupErrors) {
  const MinisignTestKey key;
  const std::string file = key.public_key_file();
  // Everything after the first newline, which leaves the key line without its comment.
  const std::string raw_line = file.substr(file.find('\n') + 1);
  // A key line decodes to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  // "Ed12345678" holds only the first 10, so its length is wrong. "RS" with 40 more bytes has the
  // right length, so only its algorithm can be refused.
  const struct {
    const char* reason;
    std::string base64;
    const char* sentence;
  } cases[] = {
      {"not base64", "not base64!", "The updater public key is not valid base64."},
      {"no comment line", base64_encode(raw_line), "The updater public key is not a minisign public key file."},
      {"key line too short", base64_encode("untrusted comment: x\n" + base64_encode("Ed12345678") + "\n"),
       "The updater public key is not a minisign public key file."},
      {"another algorithm",
       base64_encode("untrusted comment: x\n" + base64_encode("RS" + std::string(40, 'k')) + "\n"),
       "The updater public key is not an Ed25519 minisign key."},
  };
  for (const auto& c : cases) {
    const auto result = parse_minisign_public_key(c.base64);
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), AppError::setup(c.sentence)) << c.reason;
  }
}

TEST(UpdaterMinisignTest, BuiltInReleaseKeyReadsAndAcceptsNoTestSignature) {
  const std::string_view built_in = build::kUpdaterPublicKey;
  EXPECT_EQ(built_in.size(), 152u);
  const auto key = parse_minisign_public_key(built_in);
  ASSERT_TRUE(key) << key.error().message;

  // A signature that claims the built-in key id still cannot verify without its private half.
  const MinisignTestKey impostor;
  auto parts = impostor.sign(kPackage);
  // Without the borrowed id the check would stop at the sentence about a different key and never
  // reach the signature.
  parts.key_id.assign(key->key_id.begin(), key->key_id.end());
  const auto result = verify_files(std::string(built_in), parts.file_base64(), kPackage);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The update signature does not match the release key.");
}

}  // namespace
}  // namespace korvelt::updater
