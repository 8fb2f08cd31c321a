/*
 * Overwrites secret strings before release, singly or throughout a JSON document. The document
 * walk keeps a list of values still to visit and leaves object keys as they are.
 */
#include "base/secret_text.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <vector>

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

void wipe_secret_strings(nlohmann::json& document) {
  std::vector<nlohmann::json*> pending{&document};
  while (!pending.empty()) {
    nlohmann::json* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      // The reference reaches the stored string itself; get would wipe a copy.
      wipe_secret(value->get_ref<std::string&>());
    } else if (value->is_structured()) {
      for (auto& child : *value) pending.push_back(&child);
    }
  }
}

}  // namespace korvelt
