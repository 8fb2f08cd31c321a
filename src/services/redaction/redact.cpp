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
  // How a match is written back, "{}" standing for the replacement; empty: the replacement
  // alone. Shapes that keep a prefix (a key, a header name, a URL's user) have it as group
  // 1; a quoted value keeps its quotes as groups 2 and 3.
  std::string_view rewrite = {};
};

constexpr std::string_view kAfterPrefix = "\\1{}";
constexpr std::string_view kAfterPrefixQuoted = "\\1\\2\\3{}\\2\\3";

// "scheme://user:" or "http(s)://" before a password or token that ends at "@".
#define KV_URL_CREDENTIALS R"(((?:\b[A-Za-z][A-Za-z0-9+.\-]*://[^\s/:@'"\[]*:)|(?:\b(?i:https?)://))[^\s/@'"]+@)"

// A command-line value: quoted whole, or up to white space; never a placeholder or a flag.
#define KV_FLAG_VALUE R"((?:'[^'\n]*'|"[^"\n]*"|[^\s"'\[\-][^\s"']*))"

// A value after a key: in quotes (kept, as groups 2 and 3) to the closing one, or bare.
#define KV_QUOTED_VALUE(bare) R"((?:(")[^"\n\[][^"\n]*"|(')[^'\n\[][^'\n]*'|)" bare ")"

// The opening quote and what follows it, to the closing quote (which stays) or the line's end.
#define KV_OPEN_QUOTE R"("[^"\n\[][^"\n]*|'[^'\n\[][^'\n]*)"

// Where a command line's arguments run: up to the end of its pipeline step.
#define KV_SAME_COMMAND R"(\b[^\n|;&]*?\s)"

// Order is the order of application: a later shape sees the placeholders of earlier ones.
// No replacement matches its own pattern, so one pass per shape leaves nothing of it
// behind. Assignment values never begin with "[", so the placeholder of an earlier shape
// is not masked twice.
constexpr PatternText kPatterns[] = {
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
    // A name may stand before the keyword (DB_PASSWORD=, PGPASSWORD=, user_pwd=) and a quote
    // after it (JSON and Python members). A quoted value may hold spaces; a bare one after
    // "=" has four characters at least, after ":" (YAML) one.
    {"ssh_password", "[redacted:ssh_password]",
     R"((?i)\b[A-Za-z0-9_]*(?:password|passwd|pwd)["']?(?:\s*=\s*(?:)" KV_OPEN_QUOTE
     R"(|[^\s"']{4,})|\s*:[ \t]*(?:)" KV_OPEN_QUOTE R"(|[^\s"'\[][^\s"']*)))"},
    // Installation, user-to-server and fine-grained tokens.
    {"github_token", "[redacted:github_token]", R"(\b(?:gh[su]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{22,})\b)"},
    {"pgp_private_key", "[redacted:pgp_private_key]",
     R"(-----BEGIN PGP PRIVATE KEY BLOCK-----(?s:.*?)-----END PGP PRIVATE KEY BLOCK-----)"},
    {"aws_secret_key", "[redacted:aws_secret_key]",
     R"((?i)(\b(?:aws_?)?secret_?access_?key["']?\s*[=:]\s*["']?)[A-Za-z0-9/+]{40})", kAfterPrefix},
    {"basic_auth", "[redacted:basic_auth]", R"((?i)(\bauthorization\s*:\s*basic\s+)[A-Za-z0-9+/=._~\-]{4,})",
     kAfterPrefix},
    {"url_credentials", "[redacted:url_credentials]", KV_URL_CREDENTIALS, "\\1{}@"},
    // The client takes its password glued to -p (a space after -p makes it ask instead).
    {"mysql_password", "[redacted:mysql_password]",
     R"(((?i:\b(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlshow|mysqlcheck|mariadb|mariadb-dump)))" KV_SAME_COMMAND
     R"(-p))" KV_FLAG_VALUE,
     kAfterPrefix},
    {"password_flag", "[redacted:password_flag]", R"((?i)(--passw(?:or)?d\s+))" KV_FLAG_VALUE, kAfterPrefix},
    // NAME_TOKEN=, NAME_SECRET=, SECRET_KEY=, API_KEY=, X-Api-Key: (also in YAML and JSON members).
    {"secret_assignment", "[redacted:secret_assignment]",
     R"((?i)(\b(?:[A-Za-z0-9_-]*[_-])?(?:token|secret(?:[_-]?key)?|api[_-]?key|private[_-]?key)["']?\s*[=:]\s*))"
     KV_QUOTED_VALUE(R"([^\s"'\[][^\s"',]{3,})"),
     kAfterPrefixQuoted},
    // curl's user and password; "-u user" alone makes it ask.
    {"curl_user", "[redacted:curl_user]",
     R"(((?i:\bcurl)" KV_SAME_COMMAND R"((?:-u|--user)(?:\s+|=)?))(?:'[^'\n:]*:[^'\n]*'|"[^"\n:]*:[^"\n]*"|[^\s"'\[\-][^\s"':]*:[^\s"']*))",
     kAfterPrefix},
    // Clients that take a password after -p: sshpass, and a registry login.
    {"command_password", "[redacted:command_password]",
     R"(((?i:\b(?:sshpass|(?:docker|podman|nerdctl)\s+login)))" KV_SAME_COMMAND R"(-p\s*))" KV_FLAG_VALUE,
     kAfterPrefix},
    // hostname:port:database:username:password
    {"pgpass_password", "[redacted:pgpass_password]", R"((?m)(^[^:\s#][^:\s]*:(?:\d{1,5}|\*):[^:\s]+:[^:\s]+:)\S+$)",
     kAfterPrefix},
    {"netrc_password", "[redacted:netrc_password]",
     R"((\b(?:machine\s+\S+|default)\b[^\n]*?\spassword\s+)[^\s\[]\S*)", kAfterPrefix},
    {"npm_token", "[redacted:npm_token]", R"((:_(?:authToken|auth|password)\s*=\s*)[^\s$\[]\S*)", kAfterPrefix},
    {"token_auth", "[redacted:token_auth]", R"((?i)(\bauthorization\s*:\s*(?:token|api-?key|key)\s+)[^\s\[]{4,})",
     kAfterPrefix},
    {"azure_key", "[redacted:azure_key]", R"((\b(?:AccountKey|SharedAccessKey)\s*=\s*)[A-Za-z0-9+/]{8,}={0,2})",
     kAfterPrefix},
    {"slack_webhook", "[redacted:slack_webhook]",
     R"(\bhttps://hooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9/_\-]+)"},
    {"jwt", "[redacted:jwt]", R"(\beyJ[A-Za-z0-9_\-]{5,}\.eyJ[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]*)"},
    {"stripe_key", "[redacted:stripe_key]", R"(\b[rs]k_(?:live|test)_[A-Za-z0-9]{16,}\b)"},
    {"gitlab_token", "[redacted:gitlab_token]", R"(\bglpat-[A-Za-z0-9_\-]{20,})"},
    {"huggingface_token", "[redacted:huggingface_token]", R"(\bhf_[A-Za-z0-9]{30,}\b)"},
    {"google_api_key", "[redacted:google_api_key]", R"(\bAIza[0-9A-Za-z_\-]{35,})"},
    // htpasswd and shadow hashes: MD5 (apr1, 1), SHA-256/512 crypt, bcrypt.
    {"password_hash", "[redacted:password_hash]",
     R"(\$(?:apr1|1|5|6)\$[./0-9A-Za-z]{1,16}\$[./0-9A-Za-z]{16,}|\$2[aby]\$\d{2}\$[./0-9A-Za-z]{53})"},
    // A Dockerfile's ENV with a space between name and value.
    {"dockerfile_env", "[redacted:dockerfile_env]",
     R"((?im)(^[ \t]*ENV[ \t]+[A-Za-z0-9_]*(?:password|passwd|pwd|token|secret|secret_?key|api_?key)[ \t]+))" KV_FLAG_VALUE,
     kAfterPrefix},
};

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
      std::string rewrite(entry.rewrite.empty() ? "{}" : entry.rewrite);
      rewrite.replace(rewrite.find("{}"), 2, entry.replacement);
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
  if (pattern.text->rewrite.empty()) return RE2::GlobalReplace(&text, *pattern.regex, pattern.rewrite) > 0;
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
