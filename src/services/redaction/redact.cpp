#include "services/redaction/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace korvelt {

namespace {

struct PatternText {
  std::string_view name;
  std::string_view replacement;
  std::string_view pattern;
};

// Order is the order of application: a later shape sees the placeholders of earlier ones.
// No replacement matches its own pattern, which ends the replace-until-unchanged loop.
constexpr std::array<PatternText, 9> kPatterns{{
    {"aws_access_key", "[redacted:aws_access_key]", R"(\bAKIA[0-9A-Z]{16}\b)"},
    {"github_pat", "[redacted:github_pat]", R"(\bghp_[A-Za-z0-9]{20,}\b)"},
    {"github_oauth", "[redacted:github_oauth]", R"(\bgho_[A-Za-z0-9]{20,}\b)"},
    {"slack_token", "[redacted:slack_token]", R"(\bxox[abprs]-[A-Za-z0-9-]{10,}\b)"},
    // Project keys carry "-" and "_" after their own prefix.
    {"openai_key", "[redacted:openai_key]", R"(\bsk-(?:proj-[A-Za-z0-9_-]{20,}|[A-Za-z0-9]{20,})\b)"},
    {"anthropic_key", "[redacted:anthropic_key]", R"(\bsk-ant-[A-Za-z0-9-]{20,}\b)"},
    {"bearer", "[redacted:bearer]", R"((?i)\bBearer\s+[A-Za-z0-9._\-]{16,})"},
    // "[A-Z ]*" so that the unlabelled "BEGIN PRIVATE KEY" form is caught too.
    {"pem_block", "[redacted:pem_block]",
     R"(-----BEGIN [A-Z ]*PRIVATE KEY-----(?s:.*?)-----END [A-Z ]*PRIVATE KEY-----)"},
    {"ssh_password", "[redacted:ssh_password]", R"((?i)\b(?:password|passwd|pwd)\s*[=:]\s*"?[^\s"']{4,})"},
}};

struct CompiledPattern {
  const PatternText* text;
  std::unique_ptr<RE2> regex;
};

const std::vector<CompiledPattern>& compiled_patterns() {
  static const std::vector<CompiledPattern> table = [] {
    std::vector<CompiledPattern> out;
    for (const auto& entry : kPatterns) {
      auto regex = std::make_unique<RE2>(entry.pattern, RE2::Quiet);
      if (!regex->ok()) {
        std::fputs("valid redaction regex\n", stderr);
        std::abort();
      }
      out.push_back({&entry, std::move(regex)});
    }
    return out;
  }();
  return table;
}

}  // namespace

RedactionOutcome redact_secrets(std::string_view text) {
  RedactionOutcome outcome{std::string(text), {}};
  for (const auto& pattern : compiled_patterns()) {
    bool matched = false;
    while (RE2::Replace(&outcome.text, *pattern.regex, pattern.text->replacement)) matched = true;
    if (matched) outcome.matches.push_back({pattern.text->name, pattern.text->replacement});
  }
  return outcome;
}

bool contains_secret_shape(std::string_view text) {
  return std::ranges::any_of(compiled_patterns(),
                             [text](const CompiledPattern& pattern) { return RE2::PartialMatch(text, *pattern.regex); });
}

}  // namespace korvelt
