#pragma once
// Key files made by the installed ssh-keygen in a temporary folder, for checking our key
// codec against OpenSSH itself. One fixture per test; not shared between threads.

#include <filesystem>
#include <string>

namespace korvelt::testing_support {

struct KeygenFiles {
  std::string private_key;  // the file as ssh-keygen wrote it
  std::string public_line;  // the .pub file without its line end
};

class SshKeygenFixture {
 public:
  SshKeygenFixture();
  ~SshKeygenFixture();
  SshKeygenFixture(const SshKeygenFixture&) = delete;
  SshKeygenFixture& operator=(const SshKeygenFixture&) = delete;

  // `options` go to ssh-keygen as they stand, e.g. "-t rsa -b 3072 -m PEM". The key has
  // the passphrase `passphrase` (none when empty) and the comment `comment`.
  KeygenFiles generate(const std::string& options, const std::string& comment = "",
                       const std::string& passphrase = "");
  // The fingerprint field of `ssh-keygen -l` for a public-key line.
  std::string fingerprint_of(const std::string& public_line);
  // `ssh-keygen -y` of a private-key text, without its line end; empty when it refuses.
  std::string public_line_of(const std::string& private_key);
  // The armoured SSHSIG block `ssh-keygen -Y sign` makes of `message` with this key pair
  // in `signature_namespace`; `options` go before the file, e.g. "-O hashalg=sha256".
  std::string sign(const KeygenFiles& key, const std::string& signature_namespace,
                   const std::string& message, const std::string& options = "");

 private:
  std::filesystem::path next_path();
  std::filesystem::path dir_;
  int counter_ = 0;
};

}  // namespace korvelt::testing_support
