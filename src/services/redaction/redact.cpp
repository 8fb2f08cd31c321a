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
  // Shapes that keep a prefix (a key, a header name, a URL's user) have it as group 1.
  bool keeps_prefix = false;
  std::string_view tail = {};  // put back after the placeholder
};

// "scheme://user:" or "http(s)://" before a password or token that ends at "@".
#define KV_URL_CREDENTIALS R"(((?:\b[A-Za-z][A-Za-z0-9+.\-]*://[^\s/:@'"\[]*:)|(?:\b(?i:https?)://))[^\s/@'"]+@)"

// A command-line value: quoted whole, or up to white space; never a placeholder or a flag.
#define KV_FLAG_VALUE R"((?:'[^'\n]*'|"[^"\n]*"|[^\s"'\[\-][^\s"']*))"

// Order is the order of application: a later shape sees the placeholders of earlier ones.
// No replacement matches its own pattern, so one pass per shape leaves nothing of it
// behind. Assignment values never begin with "[", so the placeholder of an earlier shape
// is not masked twice.
constexpr std::array<PatternText, 17> kPatterns{{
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
    // A name may stand before the keyword: DB_PASSWORD=, PGPASSWORD=, user_pwd=.
    {"ssh_password", "[redacted:ssh_password]",
     R"((?i)\b[A-Za-z0-9_]*(?:password|passwd|pwd)\s*[=:]\s*"?[^\s"']{4,})"},
    // Installation, user-to-server and fine-grained tokens.
    {"github_token", "[redacted:github_token]", R"(\b(?:gh[su]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{22,})\b)"},
    {"pgp_private_key", "[redacted:pgp_private_key]",
     R"(-----BEGIN PGP PRIVATE KEY BLOCK-----(?s:.*?)-----END PGP PRIVATE KEY BLOCK-----)"},
    {"aws_secret_key", "[redacted:aws_secret_key]",
     R"((?i)(\b(?:aws_?)?secret_?access_?key["']?\s*[=:]\s*["']?)[A-Za-z0-9/+]{40})", true},
    {"basic_auth", "[redacted:basic_auth]", R"((?i)(\bauthorization\s*:\s*basic\s+)[A-Za-z0-9+/=._~\-]{4,})", true},
    {"url_credentials", "[redacted:url_credentials]", KV_URL_CREDENTIALS, true, "@"},
    // The client takes its password glued to -p (a space after -p makes it ask instead).
    {"mysql_password", "[redacted:mysql_password]",
     R"(((?i:\b(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlshow|mysqlcheck|mariadb|mariadb-dump))\b[^\n|;&]*?\s-p))" KV_FLAG_VALUE,
     true},
    {"password_flag", "[redacted:password_flag]", R"((?i)(--passw(?:or)?d\s+))" KV_FLAG_VALUE, true},
    // NAME_TOKEN=, NAME_SECRET=, API_KEY= (also in YAML and JSON members).
    {"secret_assignment", "[redacted:secret_assignment]",
     R"((?i)(\b(?:[A-Za-z0-9_]*_)?(?:token|secret|api_?key)["']?\s*[=:]\s*["']?)[^\s"'\[][^\s"',]{3,})", true},
}};

struct CompiledPattern {
  const PatternText* text;
  std::unique_ptr<RE2> regex;
  std::string rewrite;
};

std::unique_ptr<RE2> compile_or_stop(std::string_view pattern) {
  auto regex = std::make_unique<RE2>(pattern, RE2::Quiet);
  if (!regex->ok()) {
    std::fputs("valid redaction regex\n", stderr);
    std::abort();
  }
  return regex;
}

const std::vector<CompiledPattern>& compiled_patterns() {
  static const std::vector<CompiledPattern> table = [] {
    std::vector<CompiledPattern> out;
    for (const auto& entry : kPatterns) {
      std::string rewrite = (entry.keeps_prefix ? "\\1" : "") + std::string(entry.replacement) + std::string(entry.tail);
      out.push_back({&entry, compile_or_stop(entry.pattern), std::move(rewrite)});
    }
    return out;
  }();
  return table;
}

// One pass over the text: every match, left to right, is replaced as it is found. A shape
// that keeps a prefix counts only when the text changed (a placeholder already in place
// is no new match).
bool apply(const CompiledPattern& pattern, std::string& text) {
  if (!RE2::PartialMatch(text, *pattern.regex)) return false;
  if (!pattern.text->keeps_prefix) return RE2::GlobalReplace(&text, *pattern.regex, pattern.rewrite) > 0;
  const std::string before = text;
  RE2::GlobalReplace(&text, *pattern.regex, pattern.rewrite);
  return text != before;
}

}  // namespace

RedactionOutcome redact_secrets(std::string_view text) {
  RedactionOutcome outcome{std::string(text), {}};
  for (const auto& pattern : compiled_patterns()) {
    if (apply(pattern, outcome.text)) outcome.matches.push_back({pattern.text->name, pattern.text->replacement});
  }
  return outcome;
}

bool contains_secret_shape(std::string_view text) {
  return std::ranges::any_of(compiled_patterns(),
                             [text](const CompiledPattern& pattern) { return RE2::PartialMatch(text, *pattern.regex); });
}

std::string mask_url_credentials(std::string_view text, std::string_view mark) {
  static const auto regex = compile_or_stop(KV_URL_CREDENTIALS);
  std::string out(text);
  RE2::GlobalReplace(&out, *regex, "\\1" + std::string(mark) + "@");
  return out;
}

}  // namespace korvelt
