// Toolkit signatures made by OpenSSH's own ssh-keygen at test time, for every key type
// we verify, checked the way the installer checks them: the canonical text, the
// "korvelt-toolkit" namespace and the organization's trusted key.

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "base/base64.h"
#include "records/toolkit_record_json.h"
#include "services/keys/ssh_signature_check.h"
#include "services/keys/ssh_wire.h"
#include "services/toolkits/manifest_loader.h"
#include "services/toolkits/sshsig.h"
#include "tests/support/ssh_keygen_fixture.h"

namespace korvelt {
namespace {

using testing_support::KeygenFiles;
using testing_support::SshKeygenFixture;

// Carries a member the signed text leaves out (homepage) and omits optional ones such as tags and
// riskClass, so its raw bytes differ from what gets signed. Two refusal cases below search this
// text for df -h and "snippets": true with exactly this spacing; if a search found nothing, the
// replace that follows would throw std::out_of_range.
constexpr std::string_view kManifest = R"({
  "name": "Tools", "id": "tools", "version": "1.0", "author": "Ops",
  "permissions": {"snippets": true}, "homepage": "https://example.invalid/",
  "contributes": {"snippets": [{"id": "d", "name": "Disk", "command": "df -h"}],
                  "tools": [{"id": "t", "name": "T", "description": "x"}]}
})";

ToolkitManifest manifest_from(std::string_view text) { return read_toolkit_manifest_json(text).value(); }

// Parses the manifest while it has no signature and signs the text derived from that. Verification
// later runs on a manifest with the signature filled in, so the derived text must not depend on
// that field.
std::string signed_text() { return toolkit_manifest_signed_text(manifest_from(kManifest)); }

// Sets the signature on the parsed struct instead of in the JSON, so the line breaks of an
// armoured block need no escaping and the text under test stays as given.
ToolkitManifest with_signature(std::string_view text, std::string signature) {
  auto manifest = manifest_from(text);
  manifest.signature = std::move(signature);
  return manifest;
}

// Takes what lies between the first line break and the END marker and drops the line breaks, so a
// body wrapped as "AAAA\nBBBB\n" becomes "AAAABBBB". It expects a complete armoured block, as
// ssh-keygen writes it.
std::string armor_body(const std::string& armored) {
  std::string body;
  const auto begin = armored.find('\n') + 1;
  const auto end = armored.find("-----END");
  for (const char c : armored.substr(begin, end - begin)) {
    if (c != '\n') body.push_back(c);
  }
  return body;
}

class ToolkitSignature : public ::testing::Test {
 protected:
  SshKeygenFixture keygen;
};

TEST_F(ToolkitSignature, VerifiesEachKeyTypeThatSshKeygenSignsWith) {
  struct Case {
    const char* key_options;
    const char* sign_options;
  };
  // The hashalg option picks the hash of the message named inside the signature envelope, which is
  // separate from the key's own signature algorithm. ssh-keygen defaults to sha512, so the two
  // sha256 rows cover the other envelope hash, once with ECDSA and once with RSA.
  const Case cases[] = {
      {"-t ed25519", ""},
      {"-t ecdsa -b 256", ""},
      {"-t ecdsa -b 384", ""},
      {"-t ecdsa -b 521", "-O hashalg=sha256"},
      {"-t rsa -b 2048", ""},  // rsa-sha2-512
      {"-t rsa -b 3072", "-O hashalg=sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key_options) + " " + c.sign_options);
    const KeygenFiles key = keygen.generate(c.key_options);
    const std::string armored = keygen.sign(key, "korvelt-toolkit", signed_text(), c.sign_options);
    // Spaces in front and a line break behind stand for a key pasted carelessly into the settings;
    // the check has to trim them before it reads the key.
    const std::optional<std::string> trusted = "  " + key.public_line + "\n";
    EXPECT_TRUE(verify_toolkit_signature(with_signature(kManifest, armored), trusted)) << "the armoured block";
    EXPECT_TRUE(verify_toolkit_signature(with_signature(kManifest, armor_body(armored)), trusted)) << "its body";
    EXPECT_TRUE(verify_toolkit_signature(with_signature(kManifest, "\n " + armored + " \n"), trusted))
        << "white space around it";
  }
}

TEST_F(ToolkitSignature, RefusesWhatTheTrustedKeyDidNotSignInTheToolkitNamespace) {
  const KeygenFiles key = keygen.generate("-t ed25519");
  const KeygenFiles other = keygen.generate("-t ed25519");
  const std::optional<std::string> trusted = key.public_line;
  const std::string good = keygen.sign(key, "korvelt-toolkit", signed_text());
  // Swaps the middle character for A, or for B if it was A already, so the text is certain to
  // change. Both letters belong to the base64 alphabet, which keeps the damage in the decoded
  // bytes and not in the encoding.
  std::string flipped = armor_body(good);
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';

  // Apart from the last row, each one departs from the accepted pair in a single respect: the
  // namespace, the signing key, the signed bytes, the manifest or one signature character. The
  // replace lengths match the text they search for, 5 for df -h and 16 for "snippets": true.
  const struct {
    const char* reason;
    std::string manifest_text;
    std::string signature;
  } cases[] = {
      {"another namespace", std::string(kManifest), keygen.sign(key, "file", signed_text())},
      {"another key", std::string(kManifest), keygen.sign(other, "korvelt-toolkit", signed_text())},
      {"the file's bytes instead of the canonical text", std::string(kManifest),
       keygen.sign(key, "korvelt-toolkit", std::string(kManifest))},
      {"a tampered command", std::string(kManifest).replace(std::string(kManifest).find("df -h"), 5, "rm -rf /"), good},
      {"a permission added", std::string(kManifest).replace(std::string(kManifest).find("\"snippets\": true"), 16,
                                                            "\"snippets\": true, \"network\": true"),
       good},
      {"a flipped base64 character", std::string(kManifest), flipped},
      {"not a signature", std::string(kManifest), "hello"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(verify_toolkit_signature(with_signature(c.manifest_text, c.signature), trusted)) << c.reason;
  }
  // The untouched pair passes with the same key, so the refusals above come from the changes and
  // not from a broken setup.
  EXPECT_TRUE(verify_toolkit_signature(with_signature(kManifest, good), trusted));
}

TEST_F(ToolkitSignature, CanonicalTextIgnoresLayoutUnlistedMembersAndWrittenDefaults) {
  const KeygenFiles key = keygen.generate("-t ed25519");
  const std::string signature = keygen.sign(key, "korvelt-toolkit", signed_text());
  // Compared with kManifest, the members are in another order, homepage is gone, an unknown member
  // is added, and values that kManifest omits are written out: riskClass read, empty tags and
  // prompts, a null description and network false. The signature made for kManifest must still
  // fit.
  const std::string reordered = R"({"contributes":{"tools":[{"riskClass":"read","description":"x","name":"T","id":"t"}],
    "snippets":[{"tags":[],"command":"df -h","name":"Disk","id":"d","description":null}],"prompts":[]},
    "permissions":{"network":false,"snippets":true},"author":"Ops","version":"1.0","id":"tools","name":"Tools",
    "extra":{"nested":[1,2]}})";
  EXPECT_TRUE(verify_toolkit_signature(with_signature(reordered, signature), key.public_line));
  // Writing riskClass read changes nothing because it equals the default, but exec alters the
  // meaning and so the signed text. This shows that defaults are filled in before signing and not
  // simply left out of the comparison.
  EXPECT_FALSE(verify_toolkit_signature(
      with_signature(std::string(reordered).replace(reordered.find("\"read\""), 6, "\"exec\""), signature),
      key.public_line));
}

TEST_F(ToolkitSignature, TrustedKeyDecidesWhetherThereIsAnythingToCheck) {
  const KeygenFiles key = keygen.generate("-t ed25519");
  // With no key, or one that is blank after trimming, the answer is true whatever the signature
  // holds. Callers therefore can't take true to mean that a signature was verified.
  EXPECT_TRUE(verify_toolkit_signature(with_signature(kManifest, "garbage"), std::nullopt));
  EXPECT_TRUE(verify_toolkit_signature(with_signature(kManifest, "garbage"), std::string(" \t")));
  EXPECT_FALSE(verify_toolkit_signature(manifest_from(kManifest), key.public_line));
  EXPECT_FALSE(verify_toolkit_signature(with_signature(kManifest, "   "), key.public_line));
  const std::string signature = keygen.sign(key, "korvelt-toolkit", signed_text());
  // A key that is set but does not read makes the check fail. Treating it like a missing key would
  // let a typing error in the settings switch verification off.
  EXPECT_FALSE(verify_toolkit_signature(with_signature(kManifest, signature), std::string("ssh-ed25519 not-base64")));
  EXPECT_FALSE(verify_toolkit_signature(with_signature(kManifest, signature),
                                        "ssh-rsa " + key.public_line.substr(key.public_line.find(' ') + 1)))
      << "a key line whose type does not match its blob";
}

// ssh-keygen always signs RSA with rsa-sha2-512, so the rsa-sha2-256 form is made here
// with OpenSSL from a signature ssh-keygen wrote, re-signing its own signed data.
TEST_F(ToolkitSignature, VerifiesRsaSha2_256AndRefusesSha1) {
  // The PEM format matters here: OpenSSL's PEM reader, used below, does not read the private key
  // format that ssh-keygen writes by default.
  const KeygenFiles key = keygen.generate("-t rsa -b 2048 -m PEM");
  const std::string armored = keygen.sign(key, "korvelt-toolkit", signed_text());
  const auto original = decode_sshsig(read_sshsig_armor(armored).value()).value();

  // The signed data contains a hash of the message, not the message itself. The buffer has the 32
  // bytes of a SHA-256 digest, matching the sha256 that the new envelope names.
  std::string digest(32, '\0');
  const std::string message = signed_text();
  ASSERT_EQ(EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), nullptr,
                       EVP_sha256(), nullptr),
            1);
  // Builds a signature that is correct for the given hash but carries whatever algorithm name it
  // is told, so name and hash can be made to disagree. The lambda returns a value, which rules out
  // ASSERT macros and leaves EXPECT for the OpenSSL results.
  const auto resigned = [&](const char* algorithm, const EVP_MD* md) {
    SshSig sig = original;
    sig.hash_algorithm = "sha256";
    std::string data = "SSHSIG";
    // The order is part of the format, and each field gets a length prefix while the leading
    // SSHSIG has none. A different order or a missing empty field would yield a signature over
    // other bytes.
    for (const auto& field : {sig.signature_namespace, sig.reserved, sig.hash_algorithm, digest}) {
      ssh_wire::put_string(data, field);
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(key.private_key.data(), -1), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                             EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string raw(512, '\0');
    // Goes in as the buffer's capacity and comes back as the signature's real size, 256 bytes for
    // a 2048-bit key. Without the resize below, trailing zeros would end up in the signature.
    size_t length = raw.size();
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, pkey.get()), 1);
    EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(raw.data()), &length,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    raw.resize(length);
    sig.signature.clear();
    ssh_wire::put_string(sig.signature, algorithm);
    ssh_wire::put_string(sig.signature, raw);
    return sig;
  };
  const auto trusted = read_openssh_public_key(key.public_line).value();
  EXPECT_TRUE(verify_sshsig(original, trusted, "korvelt-toolkit", message)) << "rsa-sha2-512 from ssh-keygen";
  EXPECT_TRUE(verify_sshsig(resigned("rsa-sha2-256", EVP_sha256()), trusted, "korvelt-toolkit", message));
  // The RSA signature itself matches its SHA-1 hash, so it is the algorithm that gets refused, not
  // the arithmetic.
  EXPECT_FALSE(verify_sshsig(resigned("ssh-rsa", EVP_sha1()), trusted, "korvelt-toolkit", message));
  EXPECT_FALSE(verify_sshsig(resigned("rsa-sha2-512", EVP_sha256()), trusted, "korvelt-toolkit", message))
      << "the algorithm name must match the hash the signature used";
}

TEST(SshSigArmor, ReadsOnlyTheBlockOpenSshWrites) {
  const std::string body = base64_encode("SSHSIG-bytes");
  EXPECT_EQ(read_sshsig_armor("-----BEGIN SSH SIGNATURE-----\n" + body + "\n-----END SSH SIGNATURE-----\n"),
            "SSHSIG-bytes");
  EXPECT_EQ(read_sshsig_armor("-----BEGIN SSH SIGNATURE-----\r\n" + body + "\r\n-----END SSH SIGNATURE-----"),
            "SSHSIG-bytes");
  // The bare body is refused here although verify_toolkit_signature accepts it. That leniency
  // belongs to the toolkit check and must not move into the armour reader.
  EXPECT_FALSE(read_sshsig_armor(body));
  EXPECT_FALSE(read_sshsig_armor("-----BEGIN SSH SIGNATURE-----\n" + body + "\n"));
  EXPECT_FALSE(read_sshsig_armor("-----BEGIN SSH SIGNATURE-----\n" + body + "\n-----END SSH SIGNATURE-----\nx"));
  EXPECT_FALSE(decode_sshsig("SSHSIG")) << "a blob cut short";
}

}  // namespace
}  // namespace korvelt
