#pragma once
// The real servers that deploy's upload is tried against: OpenSSH's sshd and dropbear,
// each with OpenSSH's sftp-server as a process of its own behind it, so that a test can
// freeze the SFTP server (`pause_processes_named("sftp-server", …)`) while the
// connection and its shell go on.

#include <memory>
#include <ostream>

#include "tests/support/dropbear_fixture.h"
#include "tests/support/sshd_fixture.h"

namespace korvelt::testing_support {

enum class LiveServer { kOpenSsh, kDropbear };

struct LiveServerRow {
  const char* name;
  LiveServer server;
  int receive_window = 0;  // dropbear's, when set
};

inline void PrintTo(const LiveServerRow& row, std::ostream* out) { *out << row.name; }

inline std::unique_ptr<TestSshServer> live_server_for(const LiveServerRow& row) {
  if (row.server == LiveServer::kDropbear) {
    DropbearOptions options;
    options.receive_window = row.receive_window;
    return std::make_unique<TestDropbear>(options);
  }
  SshdOptions options;
  options.sftp_subsystem = "/usr/lib/openssh/sftp-server";
  return std::make_unique<TestSshd>(options);
}

inline const LiveServerRow kLiveServers[] = {
    {"OpenSsh", LiveServer::kOpenSsh},
    {"Dropbear", LiveServer::kDropbear},
};

}  // namespace korvelt::testing_support
