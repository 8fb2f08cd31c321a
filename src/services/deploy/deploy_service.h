#pragma once
// The deploy subsystem's shared objects. DeployService (registered at start-up) holds the
// pool, the SSH service and the one DeployRunner. The runner owns the threads of the runs
// that execute now, one per run, each registered with its DeployJob before the thread
// starts so that a cancel is never lost; it allows one run per profile at a time.
// Every member is safe from any thread; locks are held for one map operation only.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class App;
class SshService;
class Subprocess;

// The time limits of deploy steps; tests register their own, much shorter ones.
struct DeployLimits {
  std::chrono::milliseconds local_step{std::chrono::seconds(2700)};
  std::chrono::milliseconds remote_step{std::chrono::seconds(2700)};
  std::chrono::milliseconds rsync{std::chrono::seconds(1800)};
  std::chrono::milliseconds git_push{std::chrono::seconds(1800)};
  std::chrono::milliseconds sftp_sync{std::chrono::seconds(1800)};
  std::chrono::milliseconds git_local{std::chrono::seconds(120)};
  std::chrono::milliseconds probe{std::chrono::milliseconds(4000)};
};

// One executing run: its cancel flag and the child process a step runs now. cancel()
// raises the flag and ends the child with all it started; a child put in after the cancel
// is ended at once, so no ordering can lose it.
class DeployJob {
 public:
  DeployJob(std::string profile_id) : profile_id_(std::move(profile_id)) {}

  const std::string& profile_id() const { return profile_id_; }
  std::string run_id() const;
  void set_run_id(std::string run_id);

  void cancel();
  bool cancelled() const;
  // Raised with the cancel flag, for work that polls it on another thread (a remote exec).
  std::shared_ptr<std::atomic<bool>> cancel_signal() const { return cancel_signal_; }
  // The child of a step that honours cancel; reset with nullptr when it ends.
  void hold_child(std::shared_ptr<Subprocess> child);
  // Ends even steps that ignore cancel (the program is exiting).
  void stop_everything();
  bool stopping() const;

 private:
  mutable std::mutex mutex_;
  std::string profile_id_;
  std::string run_id_;
  bool cancelled_ = false;
  bool stopping_ = false;
  std::shared_ptr<Subprocess> child_;
  std::shared_ptr<std::atomic<bool>> cancel_signal_ = std::make_shared<std::atomic<bool>>(false);
};

class DeployRunner {
 public:
  explicit DeployRunner(db::DbPool pool) : pool_(std::move(pool)) {}
  ~DeployRunner();

  const db::DbPool& pool() const { return pool_; }
  void attach_ssh_service(std::shared_ptr<SshService> ssh);
  std::shared_ptr<SshService> ssh_service() const;

  // Reserves the profile for one run; CONFLICT while another of its runs executes.
  Result<std::shared_ptr<DeployJob>> reserve(const std::string& profile_id);
  void release(const std::shared_ptr<DeployJob>& job);
  // Frees the profile for its next run; called before the run's end is written, so whoever
  // sees the end can start again at once.
  void release_profile(const std::shared_ptr<DeployJob>& job);
  // Starts `body` on a thread of the runner; the job leaves the registry when it ends.
  void launch(const std::shared_ptr<DeployJob>& job, std::function<void()> body);
  // Nothing happens for a run that does not execute now.
  void cancel(const std::string& run_id);
  std::shared_ptr<DeployJob> find_job(const std::string& run_id) const;
  // At exit: every run is marked as ended by the exit, its children ended, and its thread
  // joined.
  void shutdown();

 private:
  void join_finished();

  db::DbPool pool_;
  mutable std::mutex mutex_;
  std::shared_ptr<SshService> ssh_;
  std::map<std::string, std::shared_ptr<DeployJob>> jobs_;  // by profile id
  std::map<DeployJob*, std::thread> threads_;
  std::vector<std::thread> finished_;
};

class DeployService {
 public:
  explicit DeployService(db::DbPool pool) : pool_(std::move(pool)) {}

  const db::DbPool& pool() const { return pool_; }
  void attach_ssh_service(std::shared_ptr<SshService> ssh);
  void attach_deploy_runner(std::shared_ptr<DeployRunner> runner);
  std::shared_ptr<SshService> ssh_service() const;
  // SETUP "Deploy runner is not attached." when none is.
  Result<std::shared_ptr<DeployRunner>> require_runner() const;

 private:
  db::DbPool pool_;
  mutable std::mutex mutex_;
  std::shared_ptr<SshService> ssh_;
  std::shared_ptr<DeployRunner> runner_;
};

// FORBIDDEN when deploy is switched off in the settings; read anew on every call.
Result<void> ensure_deploy_enabled(const db::DbPool& pool);

}  // namespace korvelt
