/*
 * Runs tasks on two Asio pools, through bounded lanes, or on threads started for a single task,
 * and joins them all at shutdown. A lane task ends up on the blocking pool, because the lanes hand
 * each task they release to it.
 */
#include "app/app.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>


namespace korvelt {

struct App::Workers {
  // Eight threads give limits of 8 tasks per lane, 16 per kind and 64 in total. The lanes are
  // declared after the pools and so are built once the blocking pool exists.
  explicit Workers(std::size_t threads)
      : pool(threads),
        blocking(threads),
        lanes({.per_lane = threads, .per_kind = threads * 2, .total = threads * 8},
              [this](CommandLanes::Task task) { asio::post(blocking, std::move(task)); }) {}
  asio::thread_pool pool;
  asio::thread_pool blocking;
  CommandLanes lanes;

  struct OwnThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex own_mutex;
  std::vector<OwnThread> own;

  // Joins the threads that have finished, so a long run does not pile them up.
  void join_finished() {
    // The caller must hold own_mutex. A set flag means the task has returned, so the join hardly
    // waits.
    std::erase_if(own, [](OwnThread& entry) {
      if (!entry.done->load()) return false;
      entry.thread.join();
      return true;
    });
  }
};

App::App(std::shared_ptr<EventSink> events, unsigned worker_threads) : events_(std::move(events)) {
  const unsigned threads = worker_threads != 0 ? worker_threads
                                               : std::max(8u, std::thread::hardware_concurrency());
  workers_ = std::make_unique<Workers>(threads);
}

App::~App() { join_workers(); }

void App::post(std::function<void()> task) { asio::post(workers_->pool, std::move(task)); }

void App::post_blocking(std::function<void()> task) { asio::post(workers_->blocking, std::move(task)); }

void App::post_in_lane(const CommandLane& lane, std::function<void()> task) {
  workers_->lanes.post(lane, std::move(task));
}

void App::run_on_own_thread(std::function<void()> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(workers_->own_mutex);
  workers_->join_finished();
  try {
    // The lambda takes a copy of the task, because the catch block still needs it when no thread
    // can be started.
    std::thread thread([task, done] {
      task();
      done->store(true);
    });
    workers_->own.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    post(std::move(task));
  }
}

void App::join_workers() {
  // Lane tasks may still post to the pools, so the lanes go first.
  workers_->lanes.join();
  workers_->blocking.join();
  workers_->pool.join();
  // The list is swapped out so that the joins happen without the lock. A later call, such as the
  // destructor's, finds it empty.
  std::vector<Workers::OwnThread> own;
  {
    std::lock_guard lock(workers_->own_mutex);
    own.swap(workers_->own);
  }
  for (auto& entry : own) entry.thread.join();
}

}  // namespace korvelt
