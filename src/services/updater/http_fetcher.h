#pragma once
// The updater's one way to the network: a GET whose body is handed over in chunks as it
// arrives. An interface so tests can serve canned bodies; the program uses
// UpdateServerFetcher. get() blocks; it runs on the worker thread that called it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/app_error.h"

namespace korvelt::updater {

struct HttpRequest {
  std::string url;
  // Bodies longer than this fail; a fetcher stops reading once it is passed.
  std::uint64_t max_bytes = 0;
  std::chrono::seconds connect_timeout{15};
  // Fails when no byte arrives for this long (a large download has no overall limit).
  std::chrono::seconds stall_timeout{30};
  std::optional<std::chrono::seconds> total_timeout;
  // Test seam only: lets plain http reach 127.0.0.1.
  bool allow_loopback_http = false;
};

struct HttpBodyHandler {
  // Called once, before the first chunk, with the announced length when there is one.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::span<const std::uint8_t> chunk)> on_chunk;
};

class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;
  // Succeeds only for a 2xx answer whose whole body was delivered within max_bytes.
  virtual Result<void> get(const HttpRequest& request, const HttpBodyHandler& handler) = 0;
};

}  // namespace korvelt::updater
