#include "services/http/http_client.h"

#include "base/secret_text.h"

namespace korvelt::http {

Request::~Request() {
  for (auto& header : headers) {
    if (header.secret) wipe_secret(header.value);
  }
}

std::expected<Response, Failure> fetch(const Client& client, const Request& request) {
  Response response;
  const BodyHandler handler{[](const ResponseHead&) { return true; },
                            [&response](std::string_view piece) {
                              response.body.append(piece);
                              return true;
                            }};
  auto head = client.send(request, handler);
  if (!head) return std::unexpected(std::move(head.error()));
  response.status = head->status;
  return response;
}

}  // namespace korvelt::http
