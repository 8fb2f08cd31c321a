#pragma once
// The one way secrets are kept out of what leaves for a model provider or is stored by
// the assistant: every match of nine known secret shapes becomes "[redacted:{name}]".
// The compiled table is built once, on first use, and then read-only, so redact_secrets
// may be called from any thread.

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

// True when any of the nine shapes occurs in the text (the text itself is left alone).
bool contains_secret_shape(std::string_view text);

}  // namespace korvelt
