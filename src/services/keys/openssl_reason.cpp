#include "services/keys/openssl_reason.h"

#include <openssl/err.h>

namespace korvelt {

std::string take_openssl_reason(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

}  // namespace korvelt
