/*
 * Runs the installed ssh-keygen through the shell and returns its results as text. An operation
 * takes fresh numbered paths in the fixture's temporary folder, writes its inputs there, runs the
 * command and reads back the file it produced. The folder is deleted with the fixture, so callers
 * get file contents and never paths.
 */
#include "tests/support/ssh_keygen_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace korvelt::testing_support {

namespace {

// A file that cannot be opened gives empty text, so a failed command reaches the caller as an
// empty result.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // command reads the file.
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), 0600);  // ssh-keygen refuses private keys others can read
}

std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Our own paths and test-chosen texts only; single quotes keep them whole.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Standard input is empty, so a command that reads it meets the end at once instead of waiting.
// Zero means the command succeeded.
int run(const std::string& command) { return std::system((command + " </dev/null").c_str()); }

}  // namespace

SshKeygenFixture::SshKeygenFixture() {
  dir_ = make_temp_dir("keygen");
}

SshKeygenFixture::~SshKeygenFixture() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Paths are not reused, since ssh-keygen asks before it overwrites a key. In a new fixture,
// generate takes key1, then sign takes key2 for the key and key3 for the message, leaving its
// signature in key3.sig.
std::filesystem::path SshKeygenFixture::next_path() { return dir_ / ("key" + std::to_string(++counter_)); }

KeygenFiles SshKeygenFixture::generate(const std::string& options, const std::string& comment,
                                       const std::string& passphrase) {
  const auto path = next_path();
  const int status = run("ssh-keygen -q " + options + " -N " + quoted(passphrase) + " -C " + quoted(comment) +
                         " -f " + quoted(path.string()) + " >/dev/null 2>&1");
  // A failure is recorded but does not stop the test here; the call still returns whatever files
  // exist.
  EXPECT_EQ(status, 0) << "ssh-keygen " << options;
  return KeygenFiles{read_file(path), without_line_end(read_file(path.string() + ".pub"))};
}

std::string SshKeygenFixture::fingerprint_of(const std::string& public_line) {
  const auto path = next_path();
  write_file(path, public_line + "\n");
  const auto out = path.string() + ".out";
  EXPECT_EQ(run("ssh-keygen -l -E sha256 -f " + quoted(path.string()) + " >" + quoted(out)), 0);
  std::istringstream fields(read_file(out));
  std::string bits, fingerprint;
  // The line reads like "256 SHA256:... comment (ED25519)", so the second word is the fingerprint.
  fields >> bits >> fingerprint;
  return fingerprint;
}

std::string SshKeygenFixture::public_line_of(const std::string& private_key) {
  const auto path = next_path();
  write_file(path, private_key);
  const auto out = path.string() + ".out";
  // The empty passphrase given here makes an encrypted key fail rather than prompt, and that
  // failure becomes the empty result.
  if (run("ssh-keygen -y -P '' -f " + quoted(path.string()) + " >" + quoted(out) + " 2>/dev/null") != 0) return {};
  return without_line_end(read_file(out));
}

std::string SshKeygenFixture::sign(const KeygenFiles& key_pair, const std::string& signature_namespace,
                                   const std::string& message, const std::string& options) {
  const auto key = next_path();
  write_file(key, key_pair.private_key);
  write_file(key.string() + ".pub", key_pair.public_line + "\n");  // PEM keys carry no public half
  const auto file = next_path();
  write_file(file, message);
  EXPECT_EQ(run("ssh-keygen -q -Y sign -f " + quoted(key.string()) + " -n " + quoted(signature_namespace) + " " +
                options + " " + quoted(file.string()) + " >/dev/null 2>&1"),
            0)
      << "ssh-keygen -Y sign " << options;
  return read_file(file.string() + ".sig");
}

}  // namespace korvelt::testing_support
