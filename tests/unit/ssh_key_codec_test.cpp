#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/base64.h"
#include "services/keyring/keyring_secret_store.h"
#include "services/keys/key_material.h"
#include "services/keys/openssh_private_key.h"
#include "services/keys/signing_key.h"
#include "services/keys/ssh_wire.h"
#include "tests/support/memory_credential_backend.h"
#include "tests/support/ssh_keygen_fixture.h"

namespace korvelt {
namespace {

using testing_support::KeygenFiles;
using testing_support::SshKeygenFixture;

const std::string kNotSupported = "This private key is not supported: ";
const std::string kNoBeginLine = "it does not start with the line -----BEGIN OPENSSH PRIVATE KEY-----";
const std::string kCutShort = "its line -----END OPENSSH PRIVATE KEY----- is missing: the text looks cut short";
const std::string kNotBase64 = "the text between its BEGIN and END lines is damaged (not valid base64)";

std::string pem_refusal(const std::string& label) {
  return "it is a PEM key (BEGIN " + label +
         ") and only OpenSSH private keys are read. ssh-keygen -p -f on a copy of the file rewrites it in the "
         "OpenSSH format";
}

std::string to_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The container bytes inside a private-key text (test input is well formed).
std::string container_of(const std::string& text) {
  std::string body;
  std::size_t at = text.find('\n') + 1;
  while (true) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.starts_with("-----END")) break;
    body += line;
    at = end + 1;
  }
  return *base64_decode_strict(body);
}

std::string armour(const std::string& container, std::size_t width = 70) {
  const std::string base64 = base64_encode(container);
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t at = 0; at < base64.size(); at += width) text += base64.substr(at, width) + "\n";
  return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

// Offset of the private section's first check number in an unencrypted container.
std::size_t check_offset(const std::string& container) {
  ssh_wire::Reader reader(std::string_view(container).substr(15));
  for (int i = 0; i < 3; ++i) reader.string();
  reader.u32();
  reader.string();
  reader.u32();
  return container.size() - reader.rest().size();
}

TEST(SshKeyCodecTest, ImportedKeysMatchWhatSshKeygenMadeOfThem) {
  SshKeygenFixture keygen;
  struct Case {
    const char* options;
    const char* comment;
    KeyAlgorithm algorithm;
    const char* prefix;
  };
  const Case cases[] = {
      {"-t ed25519", "", KeyAlgorithm::kEd25519, "ssh-ed25519 "},
      {"-t ed25519", "user@laptop", KeyAlgorithm::kEd25519, "ssh-ed25519 "},
      {"-t rsa -b 3072", "rsa key", KeyAlgorithm::kRsa, "ssh-rsa "},
      {"-t ecdsa -b 256", "", KeyAlgorithm::kEcdsa, "ecdsa-sha2-nistp256 "},
      {"-t ecdsa -b 384", "p384", KeyAlgorithm::kEcdsa, "ecdsa-sha2-nistp384 "},
      {"-t ecdsa -b 521", "p521", KeyAlgorithm::kEcdsa, "ecdsa-sha2-nistp521 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const KeygenFiles files = keygen.generate(c.options, c.comment);
    auto material = import_private_key(files.private_key);
    ASSERT_TRUE(material) << material.error().message;
    EXPECT_EQ(material->algorithm, c.algorithm);
    EXPECT_TRUE(material->public_key.starts_with(c.prefix));
    // The comment follows one space; without one, the line ends after the base64
    // (ssh-keygen leaves a space there).
    std::string expected_line = files.public_line;
    if (std::string_view(c.comment).empty() && expected_line.ends_with(' ')) expected_line.pop_back();
    EXPECT_EQ(material->public_key, expected_line);
    EXPECT_EQ(material->fingerprint, keygen.fingerprint_of(files.public_line));
    // Re-encoding keeps comment and check number: the text comes out as ssh-keygen wrote it.
    EXPECT_EQ(material->private_key, files.private_key);
    EXPECT_TRUE(decode_signing_key(material->private_key));
    // The same key received with CR LF line ends is stored with LF.
    auto from_crlf = import_private_key(to_crlf(files.private_key));
    ASSERT_TRUE(from_crlf) << from_crlf.error().message;
    EXPECT_EQ(from_crlf->private_key, files.private_key);
  }
}

TEST(SshKeyCodecTest, AnRsa3072PrivateKeyNeedsTheChunkedFormAndSurvivesIt) {
  SshKeygenFixture keygen;
  auto material = import_private_key(keygen.generate("-t rsa -b 3072").private_key);
  ASSERT_TRUE(material);
  EXPECT_GT(material->private_key.size(), 2400u);
  auto backend = std::make_shared<testing_support::MemoryCredentialBackend>();
  const KeyringSecretStore store("Korvelt", backend);
  ASSERT_TRUE(store.set(secret_ref("key:rsa"), material->private_key));
  EXPECT_TRUE(backend->bytes_of("key:rsa#c1.Korvelt").has_value());
  EXPECT_EQ(store.get(secret_ref("key:rsa")), material->private_key);
}

TEST(SshKeyCodecTest, KeysInOtherFormsOrAlgorithmsAreRefusedWithTheirReason) {
  SshKeygenFixture keygen;
  struct Case {
    std::string text;
    std::string message;
    const char* why;
  };
  const Case cases[] = {
      {keygen.generate("-t ed25519", "", "passphrase").private_key,
       "Encrypted private keys are not supported yet. Use a plaintext key this phase.", "passphrase-protected"},
      {keygen.generate("-t rsa -b 2048", "", "passphrase").private_key,
       "Encrypted private keys are not supported yet. Use a plaintext key this phase.", "passphrase-protected RSA"},
      {keygen.generate("-t rsa -b 2048 -m PEM").private_key, kNotSupported + pem_refusal("RSA PRIVATE KEY"),
       "PKCS#1"},
      {keygen.generate("-t ecdsa -b 256 -m PEM").private_key, kNotSupported + pem_refusal("EC PRIVATE KEY"),
       "SEC1"},
      {keygen.generate("-t rsa -b 2048 -m PKCS8").private_key, kNotSupported + pem_refusal("PRIVATE KEY"),
       "PKCS#8"},
      {keygen.generate("-t dsa").private_key, "Unsupported key algorithm: Dsa", "DSA"},
      {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n",
       kNotSupported + "it is a PuTTY key file. Export it from PuTTYgen as an OpenSSH key and paste that",
       "a PuTTY file"},
      {keygen.generate("-t ed25519").public_line,
       kNotSupported + "it is a public key line. Paste the private key instead (the file without .pub)",
       "a public key line"},
      {"-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n",
       kNotSupported + "it is a public key. Paste the private key instead", "a PEM public key"},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
       kNotSupported + "it is not an OpenSSH private key (its BEGIN line names something else)", "a certificate"},
      {"", kNotSupported + kNoBeginLine, "nothing at all"},
      {"hello", kNotSupported + kNoBeginLine, "plain words"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + std::string(64 * 1024, 'A') + "\n-----END OPENSSH PRIVATE KEY-----\n",
       kNotSupported +
           "the text is 64 KiB long, far longer than any SSH private key (at most 64 KiB). Paste only the private key "
           "file",
       "a paste far larger than any key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto material = import_private_key(c.text);
    ASSERT_FALSE(material);
    EXPECT_EQ(material.error(), AppError::validation(c.message));
  }
}

TEST(SshKeyCodecTest, ABeginLineWithoutItsClosingDashesIsNamedInTheRefusal) {
  SshKeygenFixture keygen;
  const std::string key = keygen.generate("-t ed25519").private_key;
  const std::string marker = "-----BEGIN OPENSSH PRIVATE KEY-----";
  const std::string body = key.substr(marker.size());
  std::string one_line = key;
  std::ranges::replace(one_line, '\n', ' ');
  const std::string refusal =
      kNotSupported + "its BEGIN line does not end with five dashes: the line must read exactly " + marker;
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"-----BEGIN OPENSSH PRIVATE KEY" + body, "no dashes"},
      {"-----BEGIN OPENSSH PRIVATE KEY----" + body, "four dashes"},
      {"-----BEGIN OPENSSH PRIVATE KEY\r" + body, "a carriage return ends the line"},
      {"-----BEGIN OPENSSH PRIVATE KEY\nb3BlbnNzaC1rZXktdjEAAAAA\n", "nor an END line"},
      {"-----BEGIN OPENSSH PRIVATE KEY " + one_line.substr(marker.size() + 1), "a paste without line breaks"},
  };
  for (const auto& c : cases) {
    auto material = import_private_key(c.text);
    ASSERT_FALSE(material) << c.why;
    EXPECT_EQ(material.error(), AppError::validation(refusal)) << c.why;
  }
  EXPECT_TRUE(import_private_key(one_line)) << "the whole marker on a line without breaks still reads";
}

TEST(SshKeyCodecTest, SecurityKeyAndUnknownAlgorithmsAreNamedInTheRefusal) {
  auto pair_of = [](SshKeyKind kind, std::string algorithm, std::vector<SshKeyField> fields) {
    OpensshKeyPair pair;
    pair.kind = kind;
    pair.algorithm = std::move(algorithm);
    pair.fields = std::move(fields);
    pair.check = 7;
    return pair;
  };
  const SshKeyField text{false, "field"};
  const SshKeyField flag{true, std::string(1, '\x01')};
  struct Case {
    OpensshKeyPair pair;
    std::string message;
  };
  const Case cases[] = {
      {pair_of(SshKeyKind::kSkEd25519, "sk-ssh-ed25519@openssh.com", {text, text, flag, text, text}),
       "Unsupported key algorithm: SkEd25519"},
      {pair_of(SshKeyKind::kSkEcdsaP256, "sk-ecdsa-sha2-nistp256@openssh.com", {text, text, text, flag, text, text}),
       "Unsupported key algorithm: SkEcdsaSha2NistP256"},
      {pair_of(SshKeyKind::kOther, "future-key@example.com", {}),
       "Unsupported key algorithm: Other(future-key@example.com)"},
      {pair_of(SshKeyKind::kOther, "ssh-future", {}), kNotSupported + "unknown algorithm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair.algorithm);
    EXPECT_EQ(import_private_key(encode_openssh_private_key(c.pair)).error(), AppError::validation(c.message));
  }
}

TEST(SshKeyCodecTest, DamagedContainersAreRefusedWithTheDecodersDescription) {
  SshKeygenFixture keygen;
  const std::string good = container_of(keygen.generate("-t ed25519").private_key);
  auto tampered = [&](std::size_t offset) {
    std::string bytes = good;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    return bytes;
  };
  const std::size_t check = check_offset(good);
  struct Case {
    std::string text;
    std::string description;
    const char* why;
  };
  const Case cases[] = {
      {armour(good + "xyz"), "unexpected trailing data at end of message (3 bytes)", "bytes after the container"},
      {armour("openssh-key-v2" + good.substr(14)), "format encoding error", "another magic"},
      {armour(good.substr(0, 40)), "length invalid", "cut short"},
      {armour(tampered(check + 4)), "cryptographic error", "check numbers that differ"},
      {armour(tampered(check + 4 + 4 + 4 + 11 + 4 + 4 + 36 + 1)), "public key is incorrect", "a changed seed"},
      {armour(good).substr(0, armour(good).size() - 10), kCutShort, "no end marker"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----\n", kNotBase64, "not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(import_private_key(c.text).error(), AppError::validation(kNotSupported + c.description));
  }
  // White space around the armour is tolerated.
  EXPECT_TRUE(import_private_key("\n  " + armour(good) + "\n\n"));
}

// Other tools and mail programs wrap the body at other widths; any width reads, and a
// key is always written back at 70 columns.
TEST(SshKeyCodecTest, TheBodyReadsAtAnyLineWidth) {
  SshKeygenFixture keygen;
  const auto files = keygen.generate("-t ed25519");
  const std::string good = container_of(files.private_key);
  const auto expected = import_private_key(files.private_key);
  ASSERT_TRUE(expected);
  for (const std::size_t width : {1u, 64u, 69u, 71u, 76u, 100'000u}) {
    SCOPED_TRACE(width);
    auto material = import_private_key(armour(good, width));
    ASSERT_TRUE(material) << material.error().message;
    EXPECT_EQ(material->fingerprint, expected->fingerprint);
    EXPECT_EQ(material->private_key, expected->private_key);
  }
}

// Every line break of the text replaced by `with`.
std::string rejoined(const std::string& text, const std::string& with) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += with;
    else out += c;
  }
  return out;
}

// The same with the marker lines kept on lines of their own and only the body's breaks replaced.
std::string body_rejoined(const std::string& text, const std::string& with) {
  const std::size_t body = text.find('\n') + 1;
  const std::size_t end = text.rfind("-----END");
  return text.substr(0, body) + rejoined(text.substr(body, end - 1 - body), with) + text.substr(end - 1);
}

// A paste that lost its line breaks leaves spaces or nothing between the markers and the base64
// runs: the breaks are put back and the key reads as the file itself does. What does not read is
// refused in words that say why, never echoing what was pasted.
TEST(SshKeyCodecTest, KeysPastedWithoutTheirLineBreaksAreRepaired) {
  SshKeygenFixture keygen;
  const KeygenFiles ed25519 = keygen.generate("-t ed25519", "laptop");
  const KeygenFiles rsa = keygen.generate("-t rsa -b 3072");
  const KeygenFiles pem = keygen.generate("-t rsa -b 2048 -m PEM");
  const std::string good = ed25519.private_key;
  std::string damaged = rejoined(good, " ");
  damaged[damaged.size() / 2] = '!';
  struct Case {
    std::string pasted;
    const KeygenFiles* reads_as;  // null when refused
    std::string refusal;
    const char* why;
  };
  const Case cases[] = {
      {rejoined(good, " "), &ed25519, "", "spaces for line breaks"},
      {rejoined(good, ""), &ed25519, "", "nothing for line breaks"},
      {rejoined(to_crlf(good), ""), &ed25519, "", "CR LF lost, CR kept"},
      {rejoined(good, "\t"), &ed25519, "", "tabs for line breaks"},
      {rejoined(good, "  "), &ed25519, "", "two spaces for line breaks"},
      {body_rejoined(good, " "), &ed25519, "", "marker lines kept, body joined with spaces"},
      {body_rejoined(good, ""), &ed25519, "", "marker lines kept, body joined"},
      {"   " + rejoined(rsa.private_key, " ") + " \n", &rsa, "", "an RSA key on one line with space around it"},
      {rejoined(pem.private_key, " "), nullptr, pem_refusal("RSA PRIVATE KEY"), "a PEM key on one line"},
      {rejoined(good, " ").substr(0, 200), nullptr, kCutShort, "cut short on one line"},
      {damaged, nullptr, kNotBase64, "a damaged character on one line"},
      {rejoined(good, " ").substr(36), nullptr, kNoBeginLine, "its begin line lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto material = import_private_key(c.pasted);
    if (c.reads_as != nullptr) {
      ASSERT_TRUE(material) << material.error().message;
      EXPECT_EQ(material->private_key, c.reads_as->private_key);
      EXPECT_EQ(material->fingerprint, keygen.fingerprint_of(c.reads_as->public_line));
      continue;
    }
    ASSERT_FALSE(material);
    EXPECT_EQ(material.error(), AppError::validation(kNotSupported + c.refusal));
  }
}

TEST(SshKeyCodecTest, AGeneratedKeyIsAFreshEd25519PairThatSshKeygenAccepts) {
  SshKeygenFixture keygen;
  auto first = generate_ed25519_key();
  auto second = generate_ed25519_key();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->algorithm, KeyAlgorithm::kEd25519);
  EXPECT_TRUE(first->public_key.starts_with("ssh-ed25519 "));
  EXPECT_EQ(first->public_key.find(' ', 12), std::string::npos);  // two fields, no comment
  EXPECT_TRUE(first->fingerprint.starts_with("SHA256:"));
  EXPECT_EQ(first->fingerprint.size(), 7u + 43u);
  EXPECT_TRUE(first->private_key.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  EXPECT_TRUE(first->private_key.ends_with("-----END OPENSSH PRIVATE KEY-----\n"));
  EXPECT_NE(first->fingerprint, second->fingerprint);

  EXPECT_EQ(keygen.public_line_of(first->private_key), first->public_key);
  EXPECT_EQ(keygen.fingerprint_of(first->public_key), first->fingerprint);
  auto again = import_private_key(first->private_key);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->private_key, first->private_key);
  EXPECT_EQ(again->fingerprint, first->fingerprint);
  EXPECT_TRUE(decode_signing_key(first->private_key));
}

TEST(SshKeyCodecTest, ASigningKeyIsNeverDecodedWithAPassphrase) {
  SshKeygenFixture keygen;
  auto encrypted = decode_signing_key(keygen.generate("-t ed25519", "", "passphrase").private_key);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), AppError::validation("Could not load key for signing: the private key is encrypted "
                                                    "and no passphrase is given"));
  auto encrypted_pem = decode_signing_key(keygen.generate("-t rsa -b 2048 -m PEM", "", "passphrase").private_key);
  ASSERT_FALSE(encrypted_pem);
  EXPECT_TRUE(encrypted_pem.error().message.starts_with("Could not load key for signing: "));
  auto garbage = decode_signing_key("not a key");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(),
            AppError::validation("Could not load key for signing: the SSH library cannot read this private key"));
}

TEST(SshWireTest, Base64DecodingIsStrict) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},     {"Zm9v", std::string("foo")}, {"Zm8=", std::string("fo")},
      {"Zg==", std::string("f")}, {"Zh==", std::nullopt},      {"Zm9", std::nullopt},
      {"Zm=v", std::nullopt},  {"Z m9", std::nullopt},        {"Zg==Zg==", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_decode_strict(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace korvelt
