#include "tests/support/sshd_fixture.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace korvelt::testing_support {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPasswordFile = "/var/lib/korvelt-tests/sshtest-password";
constexpr const char* kPasswordUser = "korvelt-sshtest";

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "korvelt-sshd-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string keygen_arguments(const std::string& type) {
  if (type == "ecdsa") return "-t ecdsa -b 256";
  if (type == "ecdsa384") return "-t ecdsa -b 384";
  if (type == "ecdsa521") return "-t ecdsa -b 521";
  if (type == "rsa") return "-t rsa -b 2048";
  return "-t " + type;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::optional<std::string> run_command(const std::string& command_line) {
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer;
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

TestSshd::TestSshd(SshdOptions options) : options_(std::move(options)), dir_(make_temp_dir()) {
  // The test account has a plain /bin/sh and no start-up files of its own, so the remote
  // shell does not depend on how the machine's own account is set up.
  if (::getpwnam(kPasswordUser) != nullptr) {
    user_ = kPasswordUser;
  } else if (const passwd* entry = ::getpwuid(::getuid())) {
    user_ = entry->pw_name;
  }
  // sshd reads the authorized keys as the login user.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path client = dir_ / "client_ed25519";
  if (!run_command("ssh-keygen -q -t ed25519 -N '' -C test-client -f " + shell_quote(client.string()))) {
    failure_ = "ssh-keygen failed for the client key";
    return;
  }
  client_key_ = read_file(client);
  fs::copy_file(client.string() + ".pub", dir_ / "authorized_keys");
  if (!generate_host_keys(options_.host_key_types)) return;
  port_ = free_loopback_port();
  start();
}

TestSshd::~TestSshd() {
  stop();
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

bool TestSshd::generate_host_keys(const std::vector<std::string>& types) {
  for (const auto& type : types) {
    const fs::path key = dir_ / ("host_" + type);
    std::error_code ignored;
    fs::remove(key, ignored);
    fs::remove(key.string() + ".pub", ignored);
    if (!run_command("ssh-keygen -q " + keygen_arguments(type) + " -N '' -f " + shell_quote(key.string()))) {
      failure_ = "ssh-keygen failed for host key " + type;
      return false;
    }
  }
  return true;
}

std::string TestSshd::host_key_fingerprint(const std::string& type) const {
  const auto out = run_command("ssh-keygen -l -E sha256 -f " + shell_quote((dir_ / ("host_" + type + ".pub")).string()));
  if (!out) return {};
  std::istringstream words(*out);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

void TestSshd::write_config() {
  std::ofstream config(dir_ / "sshd_config");
  config << "Port " << port_ << "\nListenAddress 127.0.0.1\n";
  for (const auto& type : options_.host_key_types) config << "HostKey " << (dir_ / ("host_" + type)).string() << "\n";
  if (!options_.host_key_algorithms.empty()) config << "HostKeyAlgorithms " << options_.host_key_algorithms << "\n";
  if (!options_.ciphers.empty()) config << "Ciphers " << options_.ciphers << "\n";
  if (options_.login_grace_seconds > 0) config << "LoginGraceTime " << options_.login_grace_seconds << "\n";
  if (options_.max_sessions >= 0) config << "MaxSessions " << options_.max_sessions << "\n";
  if (options_.authorized_keys_command.empty()) {
    config << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n";
  } else {
    config << "AuthorizedKeysFile none\nAuthorizedKeysCommand " << options_.authorized_keys_command
           << "\nAuthorizedKeysCommandUser nobody\n";
  }
  config << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
         << "PermitRootLogin yes\nStrictModes no\n"
         << (options_.password_through_prompts
                 ? "UsePAM yes\nPasswordAuthentication no\nKbdInteractiveAuthentication yes\n"
                 : "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n")
         << "Subsystem sftp "
         << (options_.sftp_subsystem.empty() ? "internal-sftp" : options_.sftp_subsystem) << "\nLogLevel ERROR\n"
         << "PrintMotd no\nPrintLastLog no\nAcceptEnv none\nMaxStartups 100\nMaxSessions 50\n"
         << "AllowTcpForwarding yes\nGatewayPorts no\n";
}

bool TestSshd::start() {
  if (port_ == 0) {
    failure_ = "no free port";
    return false;
  }
  // sshd refuses to start without its privilege-separation folder.
  ::mkdir("/run/sshd", 0755);
  write_config();
  const std::string config = (dir_ / "sshd_config").string();
  const std::string log = (dir_ / "sshd.log").string();
  std::vector<std::string> args{"/usr/sbin/sshd", "-D", "-e", "-f", config, "-E", log};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    failure_ = "could not start sshd";
    return false;
  }
  pid_ = pid;
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (accepts_connections(port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = "sshd did not start: " + read_file(log);
  stop();
  return false;
}

namespace {

// The processes below `root`, children before their own children.
std::vector<pid_t> descendants_of(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace

void TestSshd::pause_connections(bool paused) {
  if (pid_ <= 0) return;
  for (const pid_t pid : descendants_of(pid_)) ::kill(pid, paused ? SIGSTOP : SIGCONT);
}

void TestSshd::end_connections() {
  if (pid_ <= 0) return;
  for (const pid_t pid : descendants_of(pid_)) ::kill(pid, SIGKILL);
}

std::size_t TestSshd::connection_process_count() const {
  return pid_ > 0 ? descendants_of(pid_).size() : 0;
}

void TestSshd::stop() {
  if (pid_ <= 0) return;
  pause_connections(false);  // a frozen connection process would never end
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool TestSshd::regenerate_host_keys(SshdOptions options) {
  stop();
  options_ = std::move(options);
  if (!generate_host_keys(options_.host_key_types)) return false;
  return start();
}

std::optional<TestSshd::PasswordAccount> TestSshd::password_account() {
  std::string password = read_file(kPasswordFile);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  if (password.empty() || ::getpwnam(kPasswordUser) == nullptr) return std::nullopt;
  return PasswordAccount{kPasswordUser, password};
}

}  // namespace korvelt::testing_support
