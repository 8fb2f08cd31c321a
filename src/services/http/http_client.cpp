/*
 * Holds the parts shared by all clients: wiping secret headers, looking a header up, and
 * collecting a whole body through send().
 */
#include "services/http/http_client.h"

#include "base/secret_text.h"
#include "base/text.h"

namespace korvelt::http {

Request::~Request() {
  for (auto& header : headers) {
    if (header.secret) wipe_secret(header.value);
  }
}

std::optional<std::string_view> header_value(const ResponseHead& head, std::string_view name) {
  for (const auto& header : head.headers) {
    // The equal sizes turn the prefix test into a full match; otherwise "Content-Type-X" would
    // answer for "Content-Type".
    if (header.name.size() == name.size() && starts_with_ascii_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::expected<Response, Failure> fetch(const Client& client, const Request& request) {
  Response response;
  const BodyHandler handler{[](const ResponseHead&) { return true; },
                            [&response](std::string_view piece) {
                              response.body.append(piece);
                              return true;
                            }};
  auto head = client.send(request, handler);
  // A failure drops whatever part of the body was already collected.
  if (!head) return std::unexpected(std::move(head.error()));
  response.status = head->status;
  return response;
}

}  // namespace korvelt::http
