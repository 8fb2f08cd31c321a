#pragma once
// Client on libcurl: TLS peer and host verification against the system CA store, only the
// schemes a request admits (redirects included), its limits, and no proxy for loopback
// addresses. Holds no state between calls, so one instance may serve several threads.

#include <memory>

#include "app/exit_set.h"
#include "base/app_error.h"
#include "services/http/http_client.h"

namespace korvelt::http {

class CurlHttpClient final : public Client {
 public:
  // Once `exits` has ended (the program closes), every exchange ends with kCancelled
  // within about a second, and none starts.
  explicit CurlHttpClient(std::shared_ptr<const ExitSet> exits = {}) : exits_(std::move(exits)) {}
  std::expected<ResponseHead, Failure> send(const Request& request, const BodyHandler& handler) const override;

 private:
  std::shared_ptr<const ExitSet> exits_;
};

// SETUP with libcurl's own text when the library cannot start.
Result<std::shared_ptr<const Client>> make_curl_client(std::shared_ptr<const ExitSet> exits = {});

}  // namespace korvelt::http
