// The program's core and its real end under hostile file work, for the exit test: a saved
// host on the test sshd (whose SFTP server garbles replies), a dozen file commands kept in
// flight for a while, then the program's end while they still run, as when the window
// closes mid-work, with a terminal on the same server printing without pause and a
// connect held by a server that never answers (so the exit's backstop ends the process).
// The process must end with status 0.
//
// Arguments: port user host-key-fingerprint private-key-file work-folder work-ms in-flight.

#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/event_sink.h"
#include "base/logger.h"
#include "records/inventory_inputs.h"
#include "services/keyring/secret_store.h"
#include "services/lifecycle.h"
#include "shell/program_end.h"
#include "storage/app_state.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/known_hosts_repository.h"
#include "tests/support/core_harness.h"
#include "tests/support/ssh_test_core.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Filled by main in argument order. The numbers go through atoi, so text that is no number becomes
// 0: with in_flight 0 no file calls are started.
struct ProbeArgs {
  int port = 0;
  std::string user;
  std::string fingerprint;
  fs::path key_file;
  fs::path work;
  std::chrono::milliseconds work_time{0};
  int in_flight = 0;
};

// A file that cannot be opened gives an empty string, not an error.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The saved host with key login and its trusted key, as the user would have made them.
std::string save_host(const db::DbPool& pool, const ProbeArgs& args) {
  // The id k1 is named again by key_id below and by the connect request, and keychain_id must
  // equal the text under which run stores the private key, so these change together.
  if (!pool.execute("INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) "
                    "VALUES ('k1', 'test', 'SHA256:k1', 'ed25519', 'ssh-ed25519 AAAA', 'key:k1', 1)")) {
    // An empty id stands for failure at any step here; run then ends with status 2 before any work
    // starts.
    return {};
  }
  const std::string address = "127.0.0.1:" + std::to_string(args.port);
  if (!known_hosts_check_and_record(pool, {"kh-ed25519", address, "ed25519", args.fingerprint, "ssh-ed25519", 1})) {
    return {};
  }
  HostInput input;
  input.label = "Garbling";
  input.address = "127.0.0.1";
  input.port = args.port;
  input.username = args.user;
  input.auth_method = AuthMethod::kKey;
  input.key_id = "k1";
  auto host = create_host(pool, input);
  return host ? host->id : std::string();
}

json item(const std::string& path, const std::string& name, const std::string& kind) {
  return {{"path", path}, {"name", name}, {"kind", kind}};
}

// Listings, folder and file copies both ways, new folders, deletes and reads, in turn.
std::pair<const char*, json> operation(int i, const std::string& host_id, const fs::path& work) {
  const json remote_root = {{"protocol", "sftp"}, {"path", "/"}, {"hostId", host_id}};
  const json srv = {{"protocol", "sftp"}, {"path", "/srv"}, {"hostId", host_id}};
  // Each call number has its own download folder, down1 for call 1 and down9 for call 9, so
  // downloads running side by side do not share one.
  const json local_down = {{"protocol", "local"}, {"path", (work / ("down" + std::to_string(i))).string()}};
  const json local_root = {{"protocol", "local"}, {"path", work.string()}};
  // Transfers, new folders and deletes nest their arguments under "request", while the listing and
  // the read take theirs at the top level.
  const auto copy = [](const json& source, const json& items, const json& destination) {
    return json{{"request", {{"source", source}, {"items", items}, {"destination", destination}}}};
  };
  // With twelve calls in flight, the first numbers 0 to 11 cover all eight kinds, and cases 0 to 3
  // twice.
  switch (i % 8) {
    case 0: return {"files_list", {{"endpoint", srv}}};
    case 1: return {"files_transfer", copy(remote_root, json::array({item("/srv", "srv", "directory")}), local_down)};
    case 2: return {"files_transfer", copy(remote_root, json::array({item("/srv/f1", "f1", "file")}), local_down)};
    case 3:
      // Uploads reuse one remote folder, so calls 3 and 11 can be writing the same file at once.
      return {"files_transfer", copy(local_root, json::array({item((work / "up.txt").string(), "up.txt", "file")}),
                                     json{{"protocol", "sftp"}, {"path", "/srv/up"}, {"hostId", host_id}})};
    case 4:
      return {"files_transfer", copy(local_root, json::array({item((work / "tree").string(), "tree", "directory")}),
                                     json{{"protocol", "sftp"}, {"path", "/srv/tree"}, {"hostId", host_id}})};
    case 5: return {"files_mkdir", {{"request", {{"endpoint", srv}, {"name", "made" + std::to_string(i)}}}}};
    case 6:
      return {"files_delete", {{"request", {{"endpoint", remote_root}, {"items", json::array({item("/srv/d", "d", "directory")})}}}}};
    default: return {"sftp_read_file", {{"hostId", host_id}, {"remotePath", "/srv/f0"}}};
  }
}

// A loopback port that takes connections and never answers them.
int silent_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 at bind, which lets the system pick a free one; getsockname then reads
  // back which. Without an accept, the kernel still completes connections into the listen queue,
  // so a client connects and then hears nothing.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // 0 means no listener, and the caller then skips the silent connect.
    return 0;
  }
  // The descriptor stays open until the process ends; closing it would have the connect refused
  // instead of left hanging.
  return ntohs(address.sin_port);
}

// Both connects use this and differ only in the port. The privateKey field holds the id of the
// saved key, not its text.
json connect_request(const std::string& host_id, int port, const std::string& user) {
  return {{"request",
           {{"hostId", host_id},
            {"hostLabel", "Garbling"},
            {"address", "127.0.0.1"},
            {"port", port},
            {"username", user},
            {"authMethod", "key"},
            {"privateKey", "k1"},
            {"cols", 80},
            {"rows", 24}}}};
}

// A terminal on the server that prints without pause, and a connect to a silent port.
void open_terminals(const Dispatcher& dispatcher, const std::string& host_id, const ProbeArgs& args) {
  // Waits for the answer because the write below needs the session id in it.
  auto terminal = testing_support::call_and_wait(dispatcher, "ssh_connect",
                                                 connect_request(host_id, args.port, args.user).dump());
  // Parsing without exceptions turns a body that is not JSON into a value that is no object, which
  // leads to the message below.
  const auto opened = json::parse(terminal.body, nullptr, false);
  if (terminal.ok && opened.is_object()) {
    // The newline at the end makes the remote shell run the loop.
    const json input = {{"sessionId", opened.value("id", "")}, {"data", "while :; do ls -lR /usr; done\n"}};
    (void)testing_support::call_and_wait(dispatcher, "ssh_write", input.dump());
  } else {
    // The probe goes on without its terminal.
    std::cerr << "the terminal did not open: " << terminal.body << "\n";
  }
  // This call is started and not waited for, since waiting on a silent port would hold up the file
  // work.
  if (const int silent = silent_listener()) {
    (void)testing_support::start_call(dispatcher, "ssh_connect", connect_request(host_id, silent, args.user).dump());
  }
}

// Makes the sources of the uploads. The work folder must exist already, as up.txt is written
// before any folder is created. The tree has three folders of four files, 3000 to 3003 bytes long.
void make_local_files(const fs::path& work) {
  std::ofstream(work / "up.txt") << "up";
  for (int d = 0; d < 3; ++d) {
    const fs::path folder = work / "tree" / ("d" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < 4; ++f) std::ofstream(folder / ("f" + std::to_string(f))) << std::string(3000 + f, 'x');
  }
}

// Returns only when set-up fails, with status 2; otherwise the process ends inside end_program.
int run(const ProbeArgs& args) {
  // The environment is set first because the log options are read from it, and because setenv is
  // not safe once other threads may be reading it.
  setenv("HOME", args.work.c_str(), 1);
  setenv("TMPDIR", args.work.c_str(), 1);
  setenv("KORVELT_DATA_DIR", (args.work / "data").c_str(), 1);
  log::install(log::options_from_environment());
  make_local_files(args.work);

  auto events = std::make_shared<QueuedEventSink>([](std::chrono::milliseconds) {});
  App app(events);
  Dispatcher dispatcher(app);
  register_all_commands(dispatcher);
  auto secrets = std::make_shared<testing_support::MemorySecretStore>();
  (void)secrets->set(secret_ref("key:k1"), read_whole(args.key_file));
  // The store, already holding the key, is registered before setup_app so that it is there when
  // set-up runs.
  app.registry().put<SecretStore>(secrets);
  if (auto setup = setup_app(app); !setup) {
    std::cerr << "setup failed: " << setup.error().message << "\n";
    return 2;
  }
  // The pool is taken from AppState, so this has to follow a successful set-up.
  const std::string host_id = save_host(app.registry().find<AppState>()->pool, args);
  if (host_id.empty()) {
    std::cerr << "the host could not be saved\n";
    return 2;
  }

  open_terminals(dispatcher, host_id, args);
  std::vector<std::future<testing_support::Answer>> calls;
  // Numbers the calls and counts those started. Only this thread touches it, so it needs no lock.
  int next = 0;
  const auto start = [&] {
    const auto [command, body] = operation(next++, host_id, args.work);
    return testing_support::start_call(dispatcher, command, body.dump());
  };
  for (int i = 0; i < args.in_flight; ++i) calls.push_back(start());
  const auto stop = std::chrono::steady_clock::now() + args.work_time;
  while (std::chrono::steady_clock::now() < stop) {
    for (auto& call : calls) {
      // Waits up to 2 ms on each call in turn, which keeps the loop from spinning, and puts a new
      // call in the place of a finished one, so the number in flight holds steady. Answers are not
      // looked at, so a failed call is replaced like any other. With twelve calls a pass can take
      // about 24 ms, and the work can overrun its time by that much.
      if (call.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) call = start();
    }
  }
  // The window closes with the calls still pending.
  log::info(log::target::kShell, "closing with calls pending", {{"started", std::to_string(next)}});
  // The calls are neither awaited nor cancelled first, and no return follows, so the exit status
  // is decided in there.
  shell::end_program(app);
}

}  // namespace
}  // namespace korvelt

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: port user fingerprint key-file work-folder work-ms in-flight\n";
    return 2;
  }
  korvelt::ProbeArgs args;
  args.port = std::atoi(argv[1]);
  args.user = argv[2];
  args.fingerprint = argv[3];
  args.key_file = argv[4];
  args.work = argv[5];
  args.work_time = std::chrono::milliseconds(std::atoi(argv[6]));
  args.in_flight = std::atoi(argv[7]);
  return korvelt::run(args);
}
