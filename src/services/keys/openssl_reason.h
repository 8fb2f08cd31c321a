#pragma once
// The reason OpenSSL gives for its last failure on this thread, taken off its error queue
// so that a later failure is not described by this one.

#include <string>
#include <string_view>

namespace korvelt {

// `fallback` when OpenSSL recorded no reason.
std::string take_openssl_reason(std::string_view fallback);

}  // namespace korvelt
