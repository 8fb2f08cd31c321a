#pragma once
// HttpFetcher on the program's HTTP client: HTTPS only (redirects included), the timeouts
// and the size cap of each request, and the update server's failures as the updater's
// sentences. Holds no state between calls, so one instance may serve several threads.

#include <memory>

#include "services/http/http_client.h"
#include "services/updater/http_fetcher.h"

namespace korvelt::updater {

class UpdateServerFetcher final : public HttpFetcher {
 public:
  // The program's libcurl client.
  UpdateServerFetcher();
  explicit UpdateServerFetcher(std::shared_ptr<const http::Client> client);
  Result<void> get(const HttpRequest& request, const HttpBodyHandler& handler) override;

 private:
  std::shared_ptr<const http::Client> client_;
};

}  // namespace korvelt::updater
