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
  // Set for a command's flag: the pattern applies to every stretch this matches (a command
  // to the end of its pipeline step), so each of its flags is masked, not only the first.
  std::string_view scope = {};
};

constexpr std::string_view kAfterPrefix = "\\1{}";
constexpr std::string_view kAfterPrefixQuoted = "\\1\\2\\3{}\\2\\3";

// "scheme://user:" or "http(s)://" before a password or token that ends at "@".
#define KV_URL_CREDENTIALS R"(((?:\b[A-Za-z][A-Za-z0-9+.\-]*://[^\s/:@'"\[]*:)|(?:\b(?i:https?)://))[^\s/@'"]+@)"

// The first character(s) of a value, none of `x`, that do not begin a placeholder: a value
// may begin with "[", but not with "[redacted:".
#define KV_START(x)                                                                                       \
  "(?:[^" x "\\[]|\\[(?:[^r" x "]|r(?:[^e" x "]|e(?:[^d" x "]|d(?:[^a" x "]|a(?:[^c" x "]|c(?:[^t" x \
  "]|t(?:[^e" x "]|e(?:[^d" x "]|d[^:" x "])))))))))"

// A command-line value: quoted whole, or up to white space; never a placeholder or a flag.
#define KV_FLAG_VALUE "(?:'[^'\\n]*'|\"[^\"\\n]*\"|" KV_START(R"(\s"'\-)") R"([^\s"']*))"

// A value after a key: in quotes (kept, as groups 2 and 3) to the closing one, or bare.
#define KV_QUOTED_VALUE(bare) \
  "(?:(\")" KV_START(R"("\n)") R"([^"\n]*"|('))" KV_START(R"('\n)") R"([^'\n]*'|)" bare ")"

// The opening quote and what follows it, to the closing quote (which stays) or the line's end.
#define KV_OPEN_QUOTE "\"" KV_START(R"("\n)") R"([^"\n]*|')" KV_START(R"('\n)") R"([^'\n]*)"

// A command up to the end of its pipeline step, for the shapes of its flags.
#define KV_COMMAND(names) "(?i:\\b(?:" names "))[^\\n|;&]*"

// Order is the order of application: a later shape sees the placeholders of earlier ones.
// No replacement matches its own pattern, so one pass per shape leaves nothing of it
// behind. No value begins with "[redacted:", so the placeholder of an earlier shape is
// not masked twice.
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
    // A name may stand before the keyword (DB_PASSWORD=, PGPASSWORD=, user_pwd=, DB_PASS=)
    // and a quote after it (JSON, Python, PHP and Ruby members). A quoted value may hold
    // spaces; a bare one after "=" or "=>" has four characters at least, after ":" (YAML) one.
    {"ssh_password", "[redacted:ssh_password]",
     R"((?i)\b(?:[A-Za-z0-9_]*(?:password|passwd|pwd|passphrase)|[A-Za-z0-9]+[_-]pass)["']?(?:\s*=>?\s*(?:)" KV_OPEN_QUOTE
     "|" KV_START(R"(\s"')") R"([^\s"']{3,})|\s*:[ \t]*(?:)" KV_OPEN_QUOTE "|" KV_START(R"(\s"')") R"([^\s"']*)))"},
    // Installation, user-to-server and fine-grained tokens.
    {"github_token", "[redacted:github_token]", R"(\b(?:gh[su]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{22,})\b)"},
    {"pgp_private_key", "[redacted:pgp_private_key]",
     R"(-----BEGIN PGP PRIVATE KEY BLOCK-----(?s:.*?)-----END PGP PRIVATE KEY BLOCK-----)"},
    {"aws_secret_key", "[redacted:aws_secret_key]",
     R"((?i)(\b(?:aws_?)?secret_?access_?key(?:["']?\s*[=:]\s*["']?|\s+))[A-Za-z0-9/+]{40})", kAfterPrefix},
    {"basic_auth", "[redacted:basic_auth]", R"((?i)(\bauthorization\s*:\s*basic\s+)[A-Za-z0-9+/=._~\-]{4,})",
     kAfterPrefix},
    {"url_credentials", "[redacted:url_credentials]", KV_URL_CREDENTIALS, "\\1{}@"},
    // The client takes its password glued to -p (a space after -p makes it ask instead).
    {"mysql_password", "[redacted:mysql_password]", R"((\s-p))" KV_FLAG_VALUE, kAfterPrefix,
     KV_COMMAND("mysql|mysqldump|mysqladmin|mysqlimport|mysqlshow|mysqlcheck|mariadb|mariadb-dump")},
    {"password_flag", "[redacted:password_flag]", R"((?i)(--passw(?:or)?d\s+))" KV_FLAG_VALUE, kAfterPrefix},
    // kubectl --token, --api-key and the like, with a space before the value.
    {"token_flag", "[redacted:token_flag]", R"((?i)(--(?:[a-z0-9]+-)*(?:token|api-?key|secret)\s+))" KV_FLAG_VALUE,
     kAfterPrefix},
    // NAME_TOKEN=, NAME_SECRET=, SECRET_KEY=, API_KEY=, X-Api-Key:, clientSecret, accessToken,
    // client-key-data: (also in YAML and JSON members, and PHP's "=>").
    {"secret_assignment", "[redacted:secret_assignment]",
     R"((?i)(\b(?:(?:[A-Za-z0-9_-]*[_-])?(?:token|secret(?:[_-]?key)?|api[_-]?key|private[_-]?key|key[_-]data))"
     R"(|(?-i:[a-z][A-Za-z0-9]*(?:Token|Secret|SecretKey|ApiKey|APIKey|PrivateKey)))["']?\s*(?:=>?|:)\s*))"
     KV_QUOTED_VALUE(KV_START(R"(\s"')") R"([^\s"',]{3,})"),
     kAfterPrefixQuoted},
    // curl's user and password; "-u user" alone makes it ask.
    {"curl_user", "[redacted:curl_user]",
     R"((\s(?:-u|--user)(?:\s+|=)?)(?:'[^'\n:]*:[^'\n]*'|"[^"\n:]*:[^"\n]*"|)" KV_START(R"(\s"'\-)")
     R"([^\s"':]*:[^\s"']*))",
     kAfterPrefix, KV_COMMAND("curl")},
    // Clients that take a password after -p: sshpass, and a registry login.
    // sshpass's own flags end at the command it runs, whose -p is a port.
    {"command_password", "[redacted:command_password]", R"((\s-p\s*))" KV_FLAG_VALUE, kAfterPrefix,
     R"((?i:\bsshpass)(?:\s+-\S*)*(?:\s+[^\s\-]\S*)?|)" KV_COMMAND(R"((?:docker|podman|nerdctl)\s+login)")},
    {"redis_password", "[redacted:redis_password]", R"((\s(?:-a\s*|--pass\s+)))" KV_FLAG_VALUE, kAfterPrefix,
     KV_COMMAND("redis-cli")},
    // -w gives the bind password; -W asks for it.
    {"ldap_password", "[redacted:ldap_password]", R"((\s-w\s*))" KV_FLAG_VALUE, kAfterPrefix,
     KV_COMMAND(R"(ldap[a-z]*)")},
    {"openssl_password", "[redacted:openssl_password]", R"((-pass(?:in|out)\s+pass:))" KV_FLAG_VALUE, kAfterPrefix},
    // hostname:port:database:username:password
    {"pgpass_password", "[redacted:pgpass_password]", R"((?m)(^[^:\s#][^:\s]*:(?:\d{1,5}|\*):[^:\s]+:[^:\s]+:)\S+$)",
     kAfterPrefix},
    {"netrc_password", "[redacted:netrc_password]",
     R"((\b(?:machine\s+\S+|default)\b[^\n]*?\spassword\s+))" KV_START(R"(\s)") R"(\S*)", kAfterPrefix},
    // In .npmrc ("=") or given to npm config (a space); bare, by npm's own prefix.
    {"npm_token", "[redacted:npm_token]",
     R"((\b_(?:authToken|auth|password)\s*=\s*))" KV_START(R"(\s$)") R"(\S*|(\b_(?:authToken|auth|password)\s+))"
     KV_START(R"(\s$)") R"(\S{6,}|\bnpm_[A-Za-z0-9]{36,}\b)",
     "\\1\\2{}"},
    {"token_auth", "[redacted:token_auth]",
     R"((?i)(\bauthorization\s*:\s*(?:token|api-?key|key)\s+))" KV_START(R"(\s)") R"(\S{3,})", kAfterPrefix},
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
    // A shared access signature in a URL's query.
    {"azure_sas", "[redacted:azure_sas]", R"(([?&]sig=)[A-Za-z0-9%+/=]{16,})", kAfterPrefix},
    // A cookie header's value, to the line's end or a closing quote.
    {"cookie", "[redacted:cookie]", R"((?i)(\b(?:set-)?cookie\s*:\s*))" KV_START(R"(\s"')") R"([^\n"']*)",
     kAfterPrefix},
    // The private lines of a PuTTY key file, after their count.
    {"ppk_private_key", "[redacted:ppk_private_key]",
     R"((?m)(Private-Lines:[ \t]*\d+[ \t]*\r?\n)[A-Za-z0-9+/=]+\r?$(?:\n[A-Za-z0-9+/=]+\r?$)*)", kAfterPrefix},
    // A Dockerfile's ENV with a space between name and value.
    {"dockerfile_env", "[redacted:dockerfile_env]",
     R"((?im)(^[ \t]*ENV[ \t]+[A-Za-z0-9_]*(?:password|passwd|pwd|token|secret|secret_?key|api_?key)[ \t]+))" KV_FLAG_VALUE,
     kAfterPrefix},
};

struct CompiledPattern {
  const PatternText* text;
  std::unique_ptr<RE2> regex;
  std::string rewrite;
  std::unique_ptr<RE2> scope;  // null: the whole text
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
      out.push_back({&entry, compile_or_stop(entry.pattern), std::move(rewrite),
                     entry.scope.empty() ? nullptr : compile_or_stop(entry.scope)});
    }
    return out;
  }();
  return table;
}

// One pass over the text: every match, left to right, is replaced as it is found. A shape
// that keeps a prefix counts only when the text changed (a placeholder already in place
// is no new match).
bool apply_within_scopes(const CompiledPattern& pattern, std::string& text) {
  if (!RE2::PartialMatch(text, *pattern.scope)) return false;
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  re2::StringPiece scope;
  std::size_t done = 0;
  while (done < text.size() && pattern.scope->Match(text, done, text.size(), RE2::UNANCHORED, &scope, 1)) {
    const auto start = static_cast<std::size_t>(scope.data() - text.data());
    std::string stretch(scope);
    changed |= RE2::GlobalReplace(&stretch, *pattern.regex, pattern.rewrite) > 0 && stretch != scope;
    out.append(text, done, start - done).append(stretch);
    // An empty stretch moves on by one byte so the search ends.
    done = start + std::max<std::size_t>(scope.size(), 1);
    if (scope.empty() && start < text.size()) out.push_back(text[start]);
  }
  if (!changed) return false;
  if (done < text.size()) out.append(text, done);
  text = std::move(out);
  return true;
}

bool apply(const CompiledPattern& pattern, std::string& text) {
  if (pattern.scope) return apply_within_scopes(pattern, text);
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
