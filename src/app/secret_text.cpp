/*
 * Overwrites a string's bytes while it still owns them, since clear() alone would leave them in
 * memory.
 */
#include "app/secret_text.h"

#include <openssl/crypto.h>

namespace korvelt {

void wipe_secret(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

void wipe_secret(std::optional<std::string>& text) {
  if (text) wipe_secret(*text);
  text.reset();
}

}  // namespace korvelt
