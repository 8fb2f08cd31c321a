#pragma once
// Deploy's masking of secrets in what leaves a deploy step: live and stored output, diffs,
// the deploy context and the audit. It keeps the key and the separator so a reader sees
// which setting was there (the assistant's redact_secrets, redact.h, names the shape
// instead). Every pattern is compiled once per process with RE2 (thread-safe first use) and only
// read afterwards, so every function may be called from any thread.

#include <string>
#include <string_view>

namespace korvelt {

inline constexpr std::string_view kRedactedMark = "[REDACTED]";

// Keeps keys and separators and replaces the values of secret assignments (by a key word
// in the key, by a marker word in the value, quoted or not), the password part of URL
// user info, bearer and basic authorization values, and the body of private-key blocks.
std::string redact_deploy_secrets(std::string_view text);

// Redacts a stream line by line as it arrives, to the same result as redact_deploy_secrets
// of the whole text: a partial line waits for its end (or for finish), a line that ends in
// a key and its separator waits for the line that holds the value, and a private-key
// block spread over many lines is masked whole. One per stream; not thread-safe.
class DeployLineRedactor {
 public:
  // The redacted text of every line completed by `chunk`.
  std::string feed(std::string_view chunk);
  // The redacted rest, at the end of the stream.
  std::string finish();

 private:
  std::string redact_line(std::string_view line);

  std::string partial_;
  std::string held_;  // complete lines still waiting for a value
  bool in_key_block_ = false;
};

}  // namespace korvelt
