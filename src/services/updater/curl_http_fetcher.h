#pragma once
// HttpFetcher on libcurl: TLS peer and host verification on, the system CA bundle, HTTPS
// only (redirects included), timeouts and the size cap of each request. Holds no state
// between calls, so one instance may serve several threads.

#include "services/updater/http_fetcher.h"

namespace korvelt::updater {

class CurlHttpFetcher final : public HttpFetcher {
 public:
  CurlHttpFetcher();
  Result<void> get(const HttpRequest& request, const HttpBodyHandler& handler) override;
};

}  // namespace korvelt::updater
