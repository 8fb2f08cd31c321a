/*
 * Runs each deploy on a thread of its own while other threads may cancel it or shut the program
 * down. A run is reserved under its profile, launched, and released by its own thread once the
 * body returns; the thread's handle then waits in finished_ until a later launch or the shutdown
 * joins it. Cancel and shutdown reach the work through DeployJob, whose mutex ties the flags to
 * the child held at that moment. Where both mutexes are needed, the runner's is taken before the
 * job's.
 */
#include "services/deploy/deploy_service.h"

#include "services/process/subprocess.h"
#include "storage/repositories/settings_repository.h"

namespace korvelt {

std::string DeployJob::run_id() const {
  std::lock_guard lock(mutex_);
  return run_id_;
}

void DeployJob::set_run_id(std::string run_id) {
  std::lock_guard lock(mutex_);
  run_id_ = std::move(run_id);
}

void DeployJob::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  cancel_signal_->store(true);
  if (child_) child_->end_tree();
}

bool DeployJob::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void DeployJob::hold_child(std::shared_ptr<Subprocess> child) {
  std::lock_guard lock(mutex_);
  child_ = std::move(child);
  // A cancel that came after the child was spawned but before this call found child_ empty and had
  // nothing to end, so the child is ended here. Both paths hold mutex_, so one of them sees what
  // the other wrote.
  if (child_ && cancelled_) child_->end_tree();
}

void DeployJob::stop_everything() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  cancelled_ = true;
  cancel_signal_->store(true);
  if (child_) child_->end_tree();
}

bool DeployJob::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

DeployRunner::~DeployRunner() { shutdown(); }

void DeployRunner::attach_ssh_service(std::shared_ptr<SshService> ssh) {
  std::lock_guard lock(mutex_);
  ssh_ = std::move(ssh);
}

std::shared_ptr<SshService> DeployRunner::ssh_service() const {
  std::lock_guard lock(mutex_);
  return ssh_;
}

Result<std::shared_ptr<DeployJob>> DeployRunner::reserve(const std::string& profile_id) {
  std::lock_guard lock(mutex_);
  if (jobs_.contains(profile_id)) {
    return fail(AppError::conflict("A deploy of this profile is already running. Wait for it or cancel it first."));
  }
  auto job = std::make_shared<DeployJob>(profile_id);
  jobs_.emplace(profile_id, job);
  return job;
}

void DeployRunner::release_profile(const std::shared_ptr<DeployJob>& job) {
  std::lock_guard lock(mutex_);
  auto found = jobs_.find(job->profile_id());
  // The job is compared as well as the profile: release() calls this again after an early
  // release_profile(), and by then a newer run may hold the profile. Without the comparison the
  // old run would erase the new reservation.
  if (found != jobs_.end() && found->second == job) jobs_.erase(found);
}

void DeployRunner::release(const std::shared_ptr<DeployJob>& job) {
  release_profile(job);
  // Locked only after release_profile() has returned, because that takes the same mutex, which is
  // not recursive.
  std::lock_guard lock(mutex_);
  if (auto thread = threads_.find(job.get()); thread != threads_.end()) {
    // The handle moved here belongs to the calling thread, which cannot join itself. Once
    // shutdown() has taken the map, nothing is found and shutdown() does the join.
    finished_.push_back(std::move(thread->second));
    threads_.erase(thread);
  }
}

void DeployRunner::join_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(finished_);
  }
  for (auto& thread : done) {
    // A thread cannot join itself, and destroying a joinable std::thread terminates the program,
    // so the caller's own handle is detached instead.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    else if (thread.joinable()) thread.detach();
  }
}

void DeployRunner::launch(const std::shared_ptr<DeployJob>& job, std::function<void()> body) {
  join_finished();
  std::lock_guard lock(mutex_);
  // The thread may end before the map holds it: release() looks it up under this lock.
  threads_.emplace(job.get(), std::thread([this, job, body = std::move(body)] {
                     body();
                     release(job);
                   }));
}

void DeployRunner::cancel(const std::string& run_id) {
  if (auto job = find_job(run_id)) job->cancel();
}

std::shared_ptr<DeployJob> DeployRunner::find_job(const std::string& run_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [profile, job] : jobs_) {
    if (job->run_id() == run_id) return job;
  }
  return nullptr;
}

void DeployRunner::shutdown() {
  std::map<DeployJob*, std::thread> running;
  {
    std::lock_guard lock(mutex_);
    for (auto& [profile, job] : jobs_) job->stop_everything();
    // The handles leave the map so that the joins below run without mutex_, which each ending
    // thread still needs in release().
    running.swap(threads_);
  }
  for (auto& [job, thread] : running) {
    if (thread.joinable()) thread.join();
  }
  join_finished();
}

void DeployService::attach_ssh_service(std::shared_ptr<SshService> ssh) {
  std::lock_guard lock(mutex_);
  ssh_ = std::move(ssh);
}

void DeployService::attach_deploy_runner(std::shared_ptr<DeployRunner> runner) {
  std::lock_guard lock(mutex_);
  runner_ = std::move(runner);
}

std::shared_ptr<SshService> DeployService::ssh_service() const {
  std::lock_guard lock(mutex_);
  return ssh_;
}

Result<std::shared_ptr<DeployRunner>> DeployService::require_runner() const {
  std::lock_guard lock(mutex_);
  if (!runner_) return fail(AppError::setup("Deploy runner is not attached."));
  return runner_;
}

Result<void> ensure_deploy_enabled(const db::DbPool& pool) {
  auto settings = get_settings(pool);
  if (!settings) return fail(std::move(settings.error()));
  if (!settings->deploy_enabled) {
    return fail(AppError::forbidden("Korvelt Deploy is disabled in Settings. Enable it under General → Deploy."));
  }
  return {};
}

}  // namespace korvelt
