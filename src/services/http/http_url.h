#pragma once
// What the HTTP users need to know of an address before they send anything to it: its
// scheme and host, and whether it stays on this computer. Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvelt::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
};

// Nothing when the text is not an absolute http or https address with a host.
std::optional<UrlParts> parse_http_url(std::string_view url);

// "localhost", 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);
bool is_loopback_url(std::string_view url);

// A loopback host, or a literal address of a private network: 10/8, 172.16/12, 192.168/16,
// 169.254/16, fc00::/7, fe80::/10. A name other than "localhost" is none of them.
bool is_private_host(std::string_view host);

}  // namespace korvelt::http
