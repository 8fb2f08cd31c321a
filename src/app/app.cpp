#include "app/app.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace korvelt {

struct App::Workers {
  explicit Workers(std::size_t threads) : pool(threads), blocking(threads) {}
  asio::thread_pool pool;
  asio::thread_pool blocking;
};

App::App(std::shared_ptr<EventSink> events, unsigned worker_threads) : events_(std::move(events)) {
  const unsigned threads = worker_threads != 0 ? worker_threads
                                               : std::max(8u, std::thread::hardware_concurrency());
  workers_ = std::make_unique<Workers>(threads);
}

App::~App() { join_workers(); }

void App::post(std::function<void()> task) { asio::post(workers_->pool, std::move(task)); }

void App::post_blocking(std::function<void()> task) { asio::post(workers_->blocking, std::move(task)); }

void App::join_workers() {
  workers_->blocking.join();
  workers_->pool.join();
}

}  // namespace korvelt
