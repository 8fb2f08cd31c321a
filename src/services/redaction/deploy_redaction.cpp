#include "services/redaction/deploy_redaction.h"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <vector>

#include "services/redaction/redact.h"

namespace korvelt {

namespace {

// Unicode white space, as the assignment rules count it.
#define KV_WS "[\\s\\p{Z}\\x{85}]"
#define KV_KEY_WORDS "[A-Z_]*(?:KEY|TOKEN|SECRET|PASSWORD|PASSWD)[A-Z_]*"

constexpr std::array<std::string_view, 10> kValueMarkers{"API_KEY",    "APIKEY",     "SECRET",       "TOKEN",
                                                         "PASSWORD",   "PASSWD",     "AWS_ACCESS",   "AWS_SECRET",
                                                         "GITHUB_TOKEN", "NPM_TOKEN"};

constexpr std::string_view kKeyBlockBegin = "-----BEGIN ";
constexpr std::string_view kKeyBlockEnd = "-----END ";
constexpr std::string_view kPrivateKeyTail = "PRIVATE KEY-----";
// A partial line longer than this is redacted and sent without waiting for its end.
constexpr std::size_t kMaxPartialLine = 64 * 1024;

struct Pass {
  std::unique_ptr<RE2> pattern;
  std::string rewrite;
};

Pass make_pass(const std::string& pattern, std::string rewrite) {
  return {std::make_unique<RE2>(pattern), std::move(rewrite)};
}

// In order: quoted values, assignments by key word, values holding a marker word,
// authorization values; URL user info follows with the shared table's rule.
const std::vector<Pass>& passes() {
  static const std::vector<Pass> compiled = [] {
    std::vector<Pass> out;
    out.push_back(make_pass("(?i)(" KV_KEY_WORDS "[\"']?" KV_WS "*[:=]" KV_WS "*)\"[^\"\\n]*\"", "\\1\"[REDACTED]\""));
    out.push_back(make_pass("(?i)(" KV_KEY_WORDS "[\"']?" KV_WS "*[:=]" KV_WS "*)'[^'\\n]*'", "\\1'[REDACTED]'"));
    out.push_back(make_pass("(?i)(" KV_KEY_WORDS KV_WS "*[:=]" KV_WS "*)[^\\s\\p{Z}\\x{85}\"',]+", "\\1[REDACTED]"));
    for (const auto marker : kValueMarkers) {
      const std::string value = "[^\\s\\p{Z}\\x{85}\"',;]";
      out.push_back(make_pass("(?i)([A-Z_]{2,}" KV_WS "*[:=]" KV_WS "*)" + value + "*?" + std::string(marker) +
                                  value + "*",
                              "\\1[REDACTED]"));
    }
    out.push_back(make_pass("(?i)(authorization" KV_WS "*:" KV_WS "*(?:basic|token)" KV_WS "+)[^\\s\"',]+",
                            "\\1[REDACTED]"));
    out.push_back(make_pass("(?i)(\\bbearer" KV_WS "+)[A-Za-z0-9._~+/\\-]+=*", "\\1[REDACTED]"));
    return out;
  }();
  return compiled;
}

// The text ends in a key and its separator: the value may stand on a later line.
bool awaits_value(std::string_view text) {
  static const RE2 pattern("(?i)[A-Z_]{2,}" KV_WS "*[:=]" KV_WS "*\\z");
  return RE2::PartialMatch(text, pattern);
}

bool opens_key_block(std::string_view line, std::size_t& at) {
  at = line.find(kKeyBlockBegin);
  return at != std::string_view::npos && line.find(kPrivateKeyTail, at) != std::string_view::npos;
}

bool closes_key_block(std::string_view line) {
  const auto at = line.find(kKeyBlockEnd);
  return at != std::string_view::npos && line.find(kPrivateKeyTail, at) != std::string_view::npos;
}

// "-----BEGIN X PRIVATE KEY-----" [REDACTED] "-----END X PRIVATE KEY-----": the armour stays
// so a reader sees what was there; a block without its end is masked to the end.
std::string mask_key_blocks(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const auto begin = text.find(kKeyBlockBegin, from);
    if (begin == std::string_view::npos) break;
    const auto header_end = text.find(kPrivateKeyTail, begin);
    const auto line_end = text.find('\n', begin);
    if (header_end == std::string_view::npos || (line_end != std::string_view::npos && header_end > line_end)) {
      out.append(text.substr(from, begin + kKeyBlockBegin.size() - from));
      from = begin + kKeyBlockBegin.size();
      continue;
    }
    const auto body = header_end + kPrivateKeyTail.size();
    out.append(text.substr(from, body - from));
    out.append("\n").append(kRedactedMark);
    const auto end = text.find(kKeyBlockEnd, body);
    if (end == std::string_view::npos) return out;
    out.append("\n");
    from = end;
    const auto end_tail = text.find(kPrivateKeyTail, end);
    if (end_tail == std::string_view::npos) return out;
    out.append(text.substr(end, end_tail + kPrivateKeyTail.size() - end));
    from = end_tail + kPrivateKeyTail.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string redact_deploy_secrets(std::string_view text) {
  std::string working = text.find(kKeyBlockBegin) == std::string_view::npos ? std::string(text) : mask_key_blocks(text);
  for (const auto& pass : passes()) RE2::GlobalReplace(&working, *pass.pattern, pass.rewrite);
  return mask_url_credentials(working, kRedactedMark);
}

std::string DeployLineRedactor::redact_line(std::string_view line) {
  if (in_key_block_) {
    if (!closes_key_block(line)) return {};
    in_key_block_ = false;
    return std::string(kRedactedMark) + "\n" + std::string(line);
  }
  std::size_t at = 0;
  if (opens_key_block(line, at) && !closes_key_block(line.substr(at))) {
    in_key_block_ = true;
    return std::string(line);  // the armour line; the body is what is masked
  }
  return redact_deploy_secrets(line);
}

std::string DeployLineRedactor::feed(std::string_view chunk) {
  partial_.append(chunk);
  std::string out;
  std::size_t from = 0;
  for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', from)) {
    held_.append(std::string_view(partial_).substr(from, nl + 1 - from));
    from = nl + 1;
    if (!in_key_block_ && held_.size() <= kMaxPartialLine && awaits_value(held_)) continue;
    out += redact_line(held_);
    held_.clear();
  }
  partial_.erase(0, from);
  if (partial_.size() > kMaxPartialLine) out += finish();
  return out;
}

std::string DeployLineRedactor::finish() {
  partial_.insert(0, held_);
  held_.clear();
  if (partial_.empty()) {
    // A block still open at the end was swallowed line by line: say so once.
    if (!in_key_block_) return {};
    in_key_block_ = false;
    return std::string(kRedactedMark);
  }
  std::string out = redact_line(partial_);
  partial_.clear();
  if (in_key_block_) {
    in_key_block_ = false;
    out += kRedactedMark;
  }
  return out;
}

}  // namespace korvelt
