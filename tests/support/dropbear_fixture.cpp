/*
 * Prepares and runs a dropbear server for one test: it makes the host keys, adds the client key to
 * the test account's authorized keys, then spawns the server. Each step runs only if the one
 * before it succeeded, and a failed check or key step leaves its reason in failure_ instead of
 * throwing. The authorized keys file is shared by servers running at the same time, so it is
 * changed only under a lock, and each added line carries its server's folder to show whose it is.
 */
#include "tests/support/dropbear_fixture.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/unique_fd.h"
#include "services/deploy/command_lines.h"

namespace korvelt::testing_support {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDropbear = "/usr/sbin/dropbear";
constexpr const char* kTestUser = "korvelt-sshtest";
// Marks the lines this fixture adds, with the folder of the server that added them.
constexpr const char* kMarker = "korvelt-test-dropbear:";

std::string keygen_arguments(const std::string& type) {
  if (type == "ecdsa") return "-t ecdsa -s 256";
  if (type == "rsa") return "-t rsa -s 2048";
  // Other types pass through without a size: "ed25519" gives "-t ed25519", whose key length is
  // fixed.
  return "-t " + type;
}

// Rewrites the account's authorized keys under a lock on its folder, which other
// servers of the tests change at the same time: without the lines `drop` picks, plus
// `add` when given.
template <typename Drop>
bool rewrite_authorized_keys(const passwd& account, const Drop& drop, const std::string& add) {
  const fs::path ssh_dir = fs::path(account.pw_dir) / ".ssh";
  std::error_code error;
  fs::create_directories(ssh_dir, error);
  // The fixture runs as root, so a folder created here starts out as root's, and with mode 0700
  // the account could not enter it.
  if (error || ::chown(ssh_dir.c_str(), account.pw_uid, account.pw_gid) != 0 || ::chmod(ssh_dir.c_str(), 0700) != 0) {
    return false;
  }
  // The lock is on the folder because the rename below replaces the file: a lock on the file would
  // stay with the old one. It is held until the descriptor closes on return.
  const UniqueFd lock(::open(ssh_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) return false;
  const fs::path file = ssh_dir / "authorized_keys";
  std::istringstream lines(read_text_file(file));
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!drop(line)) kept += line + "\n";
  }
  if (!add.empty()) kept += add + "\n";
  const fs::path next = ssh_dir / "authorized_keys.korvelt-next";
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out << kept;
    // Flushing here notices a failed write, such as on a full disk, while the old file is still
    // untouched.
    if (!out.flush()) return false;
  }
  // Owner and mode are set before the rename, which swaps the file in one step, so a server
  // reading it sees either the old list or the complete new one, never one it may not read.
  return ::chown(next.c_str(), account.pw_uid, account.pw_gid) == 0 && ::chmod(next.c_str(), 0600) == 0 &&
         ::rename(next.c_str(), file.c_str()) == 0;
}

// The folder named by one of this fixture's lines, or empty for another line.
std::string marked_folder(const std::string& line) {
  // The folder runs to the end of the line, so the marker must come last: "ssh-ed25519 AAAA
  // korvelt-test-dropbear:/tmp/x" gives "/tmp/x".
  const auto at = line.find(kMarker);
  return at == std::string::npos ? std::string{} : line.substr(at + std::string_view(kMarker).size());
}

}  // namespace

TestDropbear::TestDropbear(DropbearOptions options) : TestSshServer("dropbear"), options_(std::move(options)) {
  user_ = kTestUser;
  // The base class may already have failed; its reason is kept and nothing more is tried.
  if (!failure_.empty()) return;
  if (::access(kDropbear, X_OK) != 0) {
    failure_ = "dropbear is not installed (scripts/setup.sh --test installs dropbear-bin)";
  } else if (::geteuid() != 0 || ::getpwnam(kTestUser) == nullptr) {
    failure_ = "dropbear logs in only the test account of scripts/setup.sh --test, and only when run as root";
  } else if (generate_host_keys() && authorize_client_key()) {
    start();
  }
}

TestDropbear::~TestDropbear() {
  stop();
  // Needs dir_, which belongs to the base class and is still there in this destructor's body, to
  // find the line to remove.
  withdraw_client_key();
}

bool TestDropbear::generate_host_keys() {
  for (const auto& type : options_.host_key_types) {
    const fs::path key = dir_ / ("host_" + type + ".dropbear");
    // The first call makes the key and its output is dropped; the second prints the public half.
    // If either fails, no key line is found below and that is reported.
    const auto made = run_command("dropbearkey " + keygen_arguments(type) + " -f " + shell_quote(key.string()) +
                                  " >/dev/null 2>&1 && dropbearkey -y -f " + shell_quote(key.string()));
    std::istringstream lines(made.value_or(""));
    std::string public_line;
    for (std::string line; std::getline(lines, line);) {
      // dropbearkey also prints a heading and a fingerprint, so the key line is picked by its
      // prefix.
      if (line.starts_with("ssh-") || line.starts_with("ecdsa-")) public_line = line;
    }
    if (public_line.empty()) {
      failure_ = "dropbearkey failed for host key " + type;
      return false;
    }
    std::ofstream(host_public_key(type)) << public_line << "\n";
  }
  return true;
}

bool TestDropbear::authorize_client_key() {
  const passwd* account = ::getpwnam(kTestUser);
  // Swaps the key's own comment for the marker: "ssh-ed25519 AAAA name" becomes "ssh-ed25519 AAAA
  // korvelt-test-dropbear:" plus the folder. The key line must end in a comment, or the cut would
  // take the key data.
  const std::string line = client_public_key_.substr(0, client_public_key_.rfind(' ')) + " " + kMarker + dir_.string();
  // Lines of servers that ended without withdrawing theirs go with the same rewrite.
  const auto stale = [](const std::string& text) {
    const std::string folder = marked_folder(text);
    // Lines without the marker give an empty folder and stay, as do those of servers whose folder
    // still exists.
    return !folder.empty() && !fs::exists(folder);
  };
  authorized_ = account != nullptr && rewrite_authorized_keys(*account, stale, line);
  if (!authorized_) failure_ = "could not add the client key to the test account's authorized keys";
  return authorized_;
}

void TestDropbear::withdraw_client_key() {
  if (!authorized_) return;
  const passwd* account = ::getpwnam(kTestUser);
  const std::string own = dir_.string();
  if (account != nullptr) {
    // Matches the exact folder, so the lines of other running servers stay.
    rewrite_authorized_keys(*account, [&](const std::string& text) { return marked_folder(text) == own; }, "");
  }
  authorized_ = false;
}

bool TestDropbear::start() {
  // -F keeps dropbear in the foreground, so the spawned process is the server itself, and -E sends
  // its log to standard error.
  std::vector<std::string> args{kDropbear, "-F", "-E", "-m", "-p", "127.0.0.1:" + std::to_string(port_),
                                "-P", (dir_ / "dropbear.pid").string()};
  for (const auto& type : options_.host_key_types) {
    args.push_back("-r");
    // The file name must match the one generate_host_keys() writes.
    args.push_back((dir_ / ("host_" + type + ".dropbear")).string());
  }
  if (options_.receive_window > 0) {
    args.push_back("-W");
    args.push_back(std::to_string(options_.receive_window));
  }
  return spawn(std::move(args), dir_ / "dropbear.log", "dropbear");
}

}  // namespace korvelt::testing_support
