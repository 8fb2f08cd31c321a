#pragma once
// The one table of secret shapes kept out of what leaves for a model provider or is stored
// by the assistant: every match becomes "[redacted:{name}]" (a shape that names its key,
// header, command or URL user keeps that part). Each shape is applied in one pass, so the
// cost grows with the length of the text, not with the number of matches. Deploy's
// masking takes its URL rule from here. The compiled table is built once, on first use,
// and then read-only, so every function may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

struct RedactionMatch {
  std::string_view name;
  std::string_view replacement;
};

struct RedactionOutcome {
  std::string text;
  // The shapes that changed the text, each once, in table order.
  std::vector<RedactionMatch> matches;
};

RedactionOutcome redact_secrets(std::string_view text);

// True when any shape of the table occurs in the text (the text itself is left alone).
bool contains_secret_shape(std::string_view text);

// The password (or the token standing as user name, for http and https) of every URL's
// user info replaced by `mark`; scheme, user and host stay.
std::string mask_url_credentials(std::string_view text, std::string_view mark);

}  // namespace korvelt
