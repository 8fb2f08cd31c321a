#pragma once
// The core wired for deploy tests: SshTestCore plus the deploy service, a real sshd on
// loopback with a connected session, a saved host for it, and an `ssh` on PATH that logs
// in with the test key so rsync and git over ssh reach that sshd. Helpers make git
// repositories and fake programs and wait for runs to end.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <future>
#include <string>
#include <thread>

#include "services/deploy/deploy_service.h"
#include "services/deploy/deploy_setup.h"
#include "storage/app_state.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/required_peer.h"

namespace korvelt::testing_support {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::none) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (perms != fs::perms::none) fs::permissions(path, perms);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string sh(const std::string& line) { return run_command(line + " 2>&1").value_or("<failed>"); }

// Commands by name with JSON values, as the page sends them; `ok` also expects success.
template <typename Core>
class JsonCommands {
 protected:
  virtual ~JsonCommands() = default;
  virtual Core& commands_core() = 0;

  json call(const std::string& command, const json& args) {
    const auto answer = commands_core().call(command, args.dump());
    last_ok_ = answer.ok;
    return json::parse(answer.body);
  }

  json ok(const std::string& command, const json& args) {
    json reply = call(command, args);
    EXPECT_TRUE(last_ok_) << command << ": " << reply.dump();
    return reply;
  }

  bool last_ok_ = false;
};

class DeployFixture : public ::testing::Test, public JsonCommands<SshTestCore> {
 protected:
  DeployFixture() = default;
  // On a server the test makes itself.
  explicit DeployFixture(std::unique_ptr<TestSshServer> server) : sshd_(std::move(server)) {}

  SshTestCore& commands_core() override { return *core_; }

  void SetUp() override {
    KORVELT_REQUIRE_PEER(sshd_->running(), "the test sshd: " << sshd_->failure());
    base_ = sshd_->dir() / "deploy";
    bin_ = sshd_->dir() / "bin";
    fake_bin_ = sshd_->dir() / "fake-bin";
    fs::create_directories(base_);
    fs::create_directories(fake_bin_);
    write_file(sshd_->dir() / "client_key", sshd_->client_private_key(), fs::perms::owner_read | fs::perms::owner_write);
    write_file(bin_ / "ssh",
               "#!/bin/sh\nexec /usr/bin/ssh -i '" + (sshd_->dir() / "client_key").string() +
                   "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR "
                   "\"$@\"\n",
               fs::perms::owner_all);
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    own_for_login_user(base_);
    fs::permissions(sshd_->dir(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
    ASSERT_TRUE(setup_deploy(core_->app(), core_->state().pool, std::shared_ptr<SshService>(&core_->ssh(), [](auto*) {})));
    host_id_ = ok("hosts_create", {{"input",
                                    {{"label", "loop"},
                                     {"address", "127.0.0.1"},
                                     {"port", sshd_->port()},
                                     {"username", sshd_->user()},
                                     {"tags", json::array()},
                                     {"authMethod", "agent"}}}})["id"];
  }

  void TearDown() override {
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
  }

  void own_for_login_user(const fs::path& path) { sh("chown -R '" + sshd_->user() + "' '" + path.string() + "'"); }

  // The host's live session, as the user would have opened it in a terminal tab.
  void connect() {
    const auto answer = core_->connect_with_key(*sshd_, host_id_, "key1");
    ASSERT_TRUE(answer.ok) << answer.body;
  }

  json profile_input(const std::string& local, const std::string& remote, const std::string& strategy) {
    return {{"name", "site"},      {"hostId", host_id_},        {"localPath", local}, {"remotePath", remote},
            {"environment", "staging"}, {"branch", "main"}, {"syncStrategy", strategy}};
  }

  std::string create_profile(const json& input) { return ok("deploy_profiles_create", {{"input", input}})["id"]; }

  json wait_run_end(const std::string& run_id, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json run;
    while (std::chrono::steady_clock::now() < deadline) {
      run = ok("deploy_run_get", {{"runId", run_id}});
      const std::string outcome = run["outcome"];
      if (outcome != "pending" && outcome != "running") return run;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "run did not end: " << run.dump();
    return run;
  }

  json wait_step_running(const std::string& run_id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    json run;
    while (std::chrono::steady_clock::now() < deadline) {
      run = ok("deploy_run_get", {{"runId", run_id}});
      for (const auto& step : run["steps"]) {
        if (step["status"] == "running") return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run;
  }

  // Waits until a command on the host has written `path` whole (it writes a file beside it,
  // then renames it); its text, or nothing after the limit.
  std::optional<std::string> wait_for_file(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(path);
  }

  // A shell command that records its session id in `path` (written whole), then runs `rest`.
  static std::string recording_session(const fs::path& path, const std::string& rest) {
    const std::string file = "'" + path.string() + "'";
    return "ps -o sid= -p $$ > " + file + ".part && mv " + file + ".part " + file + "; " + rest;
  }

  // Waits until no live process (zombies are already dead) belongs to the session `sid`.
  static bool wait_session_gone(const std::string& sid_text, std::chrono::steady_clock::time_point deadline) {
    std::string sid;
    std::istringstream(sid_text) >> sid;
    if (sid.empty()) return false;
    for (;;) {
      bool alive = false;
      std::istringstream table(sh("ps -e -o sid= -o stat="));
      std::string session;
      std::string state;
      while (table >> session >> state) alive = alive || (session == sid && !state.starts_with('Z'));
      if (!alive) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // A repository with one commit of `index.html` on main.
  fs::path make_repo(const std::string& name, const std::string& content) {
    const fs::path repo = sshd_->dir() / name;
    fs::create_directories(repo);
    sh("git -C '" + repo.string() + "' init -q -b main");
    commit(repo, content);
    return repo;
  }

  std::string commit(const fs::path& repo, const std::string& content) {
    write_file(repo / "index.html", content);
    sh("cd '" + repo.string() + "' && git add -A && git -c user.name=t -c user.email=t@e commit -q -m '" + content + "'");
    return trim(sh("git -C '" + repo.string() + "' rev-parse HEAD"));
  }

  static std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  void fake_program(const std::string& name, const std::string& script) {
    write_file(fake_bin_ / name, "#!/bin/sh\n" + script + "\n", fs::perms::owner_all);
    ::setenv("PATH", (fake_bin_.string() + ":" + bin_.string() + ":" + old_path_).c_str(), 1);
  }

  // The test sshd unless a test puts another server in its place before SetUp.
  std::unique_ptr<TestSshServer> sshd_ = std::make_unique<TestSshd>();
  std::unique_ptr<SshTestCore> core_ = std::make_unique<SshTestCore>();
  fs::path base_;
  fs::path bin_;
  fs::path fake_bin_;
  std::string old_path_;
  std::string host_id_;
};

}  // namespace korvelt::testing_support
