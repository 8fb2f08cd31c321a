#pragma once
// A real dropbear server for tests, with OpenSSH's sftp-server behind it as its "sftp"
// subsystem: started on a free loopback port with host keys made by dropbearkey in its
// own temporary folder. It logs in the test account of scripts/setup.sh --test, by
// password or by a key of its own that it adds to that account's authorized keys for
// its lifetime (dropbear reads no other file), so it runs only as root, as CI does.

#include <string>
#include <vector>

#include "tests/support/test_ssh_server.h"

namespace korvelt::testing_support {

struct DropbearOptions {
  // dropbearkey types: "ed25519", "ecdsa" (P-256), "rsa".
  std::vector<std::string> host_key_types{"ed25519", "ecdsa"};
  // Bytes the server lets a channel's peer send before it grants more (-W); 0 leaves its
  // default (24,576).
  int receive_window = 0;
};

class TestDropbear final : public TestSshServer {
 public:
  explicit TestDropbear(DropbearOptions options = {});
  ~TestDropbear() override;

 private:
  bool generate_host_keys();
  bool authorize_client_key();
  void withdraw_client_key();
  bool start();

  DropbearOptions options_;
  bool authorized_ = false;
};

}  // namespace korvelt::testing_support
