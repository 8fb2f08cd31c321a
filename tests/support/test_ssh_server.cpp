/*
 * Holds what the test SSH servers share: a temporary folder, a client key pair, a port and one
 * child process. The constructor prepares the first three and a derived class then calls spawn(),
 * which starts the program and polls the port until it answers. pid_ is the state the rest hangs
 * on: above 0 a server is running, otherwise the process controls do nothing. Those controls find
 * connection processes by walking /proc below pid_ and signal them while leaving the listening
 * server alone.
 */
#include "tests/support/test_ssh_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/deploy/command_lines.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace korvelt::testing_support {

namespace {

namespace fs = std::filesystem;

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The processes below `root`, children before their own children.
std::vector<pid_t> descendants_of(pid_t root) {
  // Built from one pass over /proc, so a process forked after its parent was read can be absent.
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The name in parentheses may itself hold spaces or parentheses, so the last ")" is the
    // reliable mark: "123 (a) b) S 77" leaves "S 77", which is state and parent.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> found{root};
  // `found` grows while it is walked, which reaches grandchildren and deeper; indexes stay valid
  // when the vector reallocates. The root only seeds the search and is dropped at the end.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace

// The line goes through the shell, so paths in it need quoting. Only standard output is captured.
// A non-zero exit gives nullopt even if there was output, while success without output gives an
// empty string that still tests as true.
std::optional<std::string> run_command(const std::string& command_line) {
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer;
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Port 0 lets the system choose. The socket is closed before returning, so the number is not
// reserved; 0 reports failure, which spawn() turns into "no free port".
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

TestSshServer::TestSshServer(const std::string& name) : dir_(make_temp_dir(name)) {
  if (dir_.empty()) {
    failure_ = "could not make the server's folder";
    return;
  }
  // The server reads files here as the login user.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path client = dir_ / "client_ed25519";
  if (!run_command("ssh-keygen -q -t ed25519 -N '' -C test-client -f " + shell_quote(client.string()))) {
    failure_ = "ssh-keygen failed for the client key";
    return;
  }
  client_key_ = read_text_file(client);
  client_public_key_ = read_text_file(client.string() + ".pub");
  while (!client_public_key_.empty() && client_public_key_.back() == '\n') client_public_key_.pop_back();
  port_ = free_loopback_port();
}

TestSshServer::~TestSshServer() {
  // The server must have ended before the folder with its config, keys and log is removed.
  stop();
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

fs::path TestSshServer::host_public_key(const std::string& type) const { return dir_ / ("host_" + type + ".pub"); }

std::string TestSshServer::host_key_fingerprint(const std::string& type) const {
  const auto out = run_command("ssh-keygen -l -E sha256 -f " + shell_quote(host_public_key(type).string()));
  if (!out) return {};
  std::istringstream words(*out);
  std::string bits, fingerprint;
  // ssh-keygen prints the key size, the fingerprint, the comment and the type, as in "256
  // SHA256:... name (ED25519)"; the second word is wanted.
  words >> bits >> fingerprint;
  return fingerprint;
}

bool TestSshServer::spawn(std::vector<std::string> args, const fs::path& log, const std::string& what) {
  if (port_ == 0) {
    failure_ = "no free port";
    return false;
  }
  std::vector<char*> argv;
  // These pointers borrow the strings in `args`, which is taken by value and lives until the
  // function returns. No shell is involved, so arguments need no quoting, and argv[0] must be a
  // path because PATH is not searched.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Append mode keeps the output of an earlier run when a server is restarted with the same log.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    failure_ = "could not start " + what;
    return false;
  }
  pid_ = pid;
  // Start-up takes well under a second; the long bound holds on a loaded machine.
  for (int attempt = 0; attempt < 1500; ++attempt) {
    if (accepts_connections(port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has exited and been reaped here, so its pid may be reused; clearing it keeps
      // stop() from signalling a stranger.
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = what + " did not start: " + read_text_file(log);
  stop();
  return false;
}

void TestSshServer::pause_connections(bool paused) {
  if (pid_ <= 0) return;
  // The listening server itself is not stopped, and a connection process started after this
  // snapshot runs on until the next call.
  for (const pid_t pid : descendants_of(pid_)) ::kill(pid, paused ? SIGSTOP : SIGCONT);
}

std::size_t TestSshServer::pause_processes_named(const std::string& name, bool paused) {
  if (pid_ <= 0) return 0;
  std::size_t count = 0;
  for (const pid_t pid : descendants_of(pid_)) {
    // The kernel cuts this name to 15 characters, so a longer `name` matches nothing.
    std::string comm = read_text_file("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != name) continue;
    ::kill(pid, paused ? SIGSTOP : SIGCONT);
    ++count;
  }
  return count;
}

void TestSshServer::end_connections() {
  if (pid_ <= 0) return;
  // SIGKILL also ends processes that are paused, and the server stays up for new connections.
  for (const pid_t pid : descendants_of(pid_)) ::kill(pid, SIGKILL);
}

std::size_t TestSshServer::connection_process_count() const {
  // Counts processes, not connections: one login can account for several, including its shell and
  // the commands under it.
  return pid_ > 0 ? descendants_of(pid_).size() : 0;
}

void TestSshServer::stop() {
  if (pid_ <= 0) return;
  pause_connections(false);  // a frozen connection process would never end
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Makes a second call do nothing, as when the destructor follows an explicit stop. The wait
  // above has already reaped the server, so a restart can bind the same port.
  pid_ = -1;
}

}  // namespace korvelt::testing_support
