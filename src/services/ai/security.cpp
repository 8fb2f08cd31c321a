/*
 * Runs fixed checks over proposed plans, terminal text and stored SSH records, and mostly returns
 * text ready to show. flag_secret_commands is the one that changes its input, raising the risk of
 * plans in place. The scrollback checks cut their text with text_lines, then sort, drop repeats
 * and cap the result, so equal input gives equal output. find_world_writable_lines feeds
 * summarize_world_writable. The two store reports pass on a failed read as an error, but treat an
 * empty result as a normal answer.
 */
#include "services/ai/security.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "services/ai/builtin_pattern.h"
#include "services/ai/scrollback.h"
#include "services/redaction/redact.h"
#include "services/ssh/host_key.h"
#include "storage/repositories/keys_repository.h"
#include "storage/repositories/known_hosts_repository.h"

namespace korvelt::ai {

namespace {

constexpr std::array<std::string_view, 7> kWorldWritableMarkers{
    "rwxrwxrwx", "drwxrwxrwx", " -rwxrwxrwx", " 777 ", "mode 777", "world-writable", "o+w"};
constexpr std::array<std::string_view, 7> kDependencyKeywords{"depend", "conflict", "unmet", "broken",
                                                              "npm err", "pip",     "package"};
// Ordinary words that the patterns can capture beside a package name. They are compared in lower
// case, so entries must be written that way.
constexpr std::array<std::string_view, 19> kDependencyStopWords{
    "an",      "is",      "the",      "not",       "err",      "with",     "peer",
    "unable",  "locate",  "version",  "package",   "depends",  "missing",  "invalid",
    "packages", "installed", "conflicts", "dependency", "dependencies"};
constexpr std::size_t kMostWeakLines = 8;
constexpr std::size_t kWeakLineCharacters = 160;
constexpr std::size_t kMostPackages = 20;

// Compiled once, on the first call, and shared afterwards. In the third pattern everything before
// the name is optional, so it can capture plain words too; the keyword test, the stop words and
// the length limits in extract_dependency_conflicts narrow that down. \x22 is the double quote.
const std::vector<std::unique_ptr<const RE2>>& dependency_patterns() {
  static const auto patterns = [] {
    std::vector<std::unique_ptr<const RE2>> out;
    for (const auto pattern : {R"((?i)package ['\x22]?([A-Za-z0-9][A-Za-z0-9.+:@/_-]*))",
                               R"((?i)(?:depends on|conflicts with|requires|broken)\s+['\x22]?([A-Za-z0-9][A-Za-z0-9.+:@/_-]*))",
                               R"((?i)(?:npm ERR! peer )?(?:missing|invalid)?\s*['\x22]?(@?[A-Za-z0-9][A-Za-z0-9./@_-]*))",
                               R"((?i)Unable to locate package\s+([A-Za-z0-9][A-Za-z0-9.+:@/_-]*))"}) {
      out.push_back(compile_builtin_pattern(pattern, "valid dependency regex"));
    }
    return out;
  }();
  return patterns;
}

// Strips quotes and punctuation from the two ends only, so "libc6:amd64:" becomes "libc6:amd64"
// with its inner colon kept. The result may be empty; the caller's length test drops that.
std::string trimmed_candidate(std::string_view raw) {
  std::string text = trim_text(raw);
  const auto strip = [](char c) { return c == '\'' || c == '"' || c == ',' || c == ';' || c == ':'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && strip(text[begin])) ++begin;
  while (end > begin && strip(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void flag_secret_commands(std::vector<AiPlan>& plans) {
  for (auto& plan : plans) {
    if (!contains_secret_shape(plan.action.command)) continue;
    // The risk is raised even when a reason is already present; only the added text depends on the
    // test below.
    plan.action.risk = ToolRiskClass::kDestructive;
    // kSecretMaterialReason itself contains "secret", so a second pass over the same plans adds
    // nothing. An earlier reason that mentions a secret in other words also counts. The comparison
    // is case-sensitive.
    const bool noted = std::ranges::any_of(plan.action.reasons, [](const std::string& r) { return r.contains("secret"); });
    if (!noted) plan.action.reasons.emplace_back(kSecretMaterialReason);
  }
}

std::vector<std::string> find_world_writable_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto raw : text_lines(text)) {
    const std::string line = trim_text(raw);
    if (line.empty()) continue;
    // The line is already trimmed, so the marker " 777 " needs text on both sides: "chmod 777
    // /srv" matches it, while a line that ends in 777 does not.
    if (std::ranges::any_of(kWorldWritableMarkers, [&](std::string_view m) { return line.contains(m); })) {
      // substr counts bytes, so the limit in characters is first turned into a byte length; a
      // plain substr(0, 160) could split a character.
      lines.push_back(line.substr(0, utf8_prefix_bytes(line, kWeakLineCharacters)));
    }
  }
  // std::unique removes only neighbouring repeats, so the sort must come first. The cap comes last
  // and keeps the first 8 lines in byte order, not the first 8 in the text. Lines that differ only
  // beyond the 160-character cut merge into one.
  std::ranges::sort(lines);
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  if (lines.size() > kMostWeakLines) lines.resize(kMostWeakLines);
  return lines;
}

std::string summarize_world_writable(const std::vector<std::string>& lines) {
  // An empty list still gives a sentence, so the caller never receives an empty text.
  if (lines.empty()) return "No obvious world-writable paths detected in attached output.";
  std::string out = "Possible weak permissions in scrollback:\n";
  for (const auto& line : lines) out += "- " + line + "\n";
  return out;
}

std::string ssh_config_audit_text(const AiContext& context) {
  std::vector<std::string> lines{
      "SSH configuration audit (from context only \u2014 propose approved reads for live files):",
      "- Compare auth method vs. symptoms (key vs password vs agent).",
      "- Check PermitRootLogin / PasswordAuthentication only if user approves reading sshd_config."};
  if (std::ranges::any_of(context.recent_commands, [](const std::string& c) {
        // The space after "ssh" leaves out commands such as ssh-keygen, while "sudo ssh web1"
        // counts. Both tests are case-sensitive.
        return c.contains("ssh ") || c.contains("Permission denied");
      })) {
    lines.emplace_back("- Recent commands mention ssh or permission denied \u2014 verify username, key, and host alias.");
  }
  return join_texts(lines, "\n");
}

std::vector<std::string> extract_dependency_conflicts(std::string_view text) {
  // The set drops names found by more than one pattern and keeps byte order, in which capitals
  // come before small letters. The cut to 20 at the end follows that order, not the order in the
  // text.
  std::set<std::string> names;
  for (const auto line : text_lines(text)) {
    const std::string lowered = ascii_lower(line);
    // Only lines with one of the keywords reach the patterns, which would otherwise pick names out
    // of any output.
    if (std::ranges::none_of(kDependencyKeywords, [&](std::string_view k) { return lowered.contains(k); })) continue;
    for (const auto& pattern : dependency_patterns()) {
      // Each pattern starts again at the beginning of the line. FindAndConsume moves input past
      // every match, so one line can give several names, and since every pattern must take at
      // least one character, the loop ends.
      re2::StringPiece input(line.data(), line.size());
      std::string captured;
      while (RE2::FindAndConsume(&input, *pattern, &captured)) {
        std::string candidate = trimmed_candidate(captured);
        const bool stop = std::ranges::find(kDependencyStopWords, ascii_lower(candidate)) != kDependencyStopWords.end();
        if (candidate.size() >= 2 && candidate.size() <= 80 && !stop) names.insert(std::move(candidate));
      }
    }
  }
  std::vector<std::string> out(names.begin(), names.end());
  if (out.size() > kMostPackages) out.resize(kMostPackages);
  return out;
}

Result<std::string> ssh_doctor_report(const db::DbPool& pool, const std::optional<ContextHost>& host) {
  // A missing host or field does not fail the report: the address becomes "?", the port 22 and the
  // method "unknown". The store is still queried with these values.
  const std::string address = host && host->address ? *host->address : "?";
  const std::uint16_t port = host && host->port ? *host->port : 22;
  auto rows = find_known_hosts_by_address(pool, format_host_port(address, port));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<std::string> lines{
      "Target: " + address + ":" + std::to_string(port),
      "Auth method (metadata): " + (host && host->auth_method ? *host->auth_method : std::string("unknown")),
      "Username: " + (host && host->username ? *host->username : std::string("?"))};
  if (rows->empty()) {
    lines.emplace_back("Known-host trust: no stored fingerprint for this address yet.");
    lines.emplace_back("Symptoms to check: host key mismatch, wrong port, firewall, or key-based auth failure.");
  } else {
    // The count covers all rows although the loop lists at most five: with 7 rows the line says 7
    // and five entries follow.
    lines.push_back("Known-host entries: " + std::to_string(rows->size()));
    for (std::size_t i = 0; i < rows->size() && i < 5; ++i) {
      const auto& row = (*rows)[i];
      lines.push_back("- " + row.algorithm + " " + row.fingerprint + " (first seen " +
                      std::to_string(row.first_seen_at) + ", last seen " + std::to_string(row.last_seen_at) + ")");
    }
  }
  return join_texts(lines, "\n");
}

Result<std::string> audit_public_keys(const db::DbPool& pool) {
  auto keys = list_keys(pool);
  if (!keys) return fail(std::move(keys.error()));
  if (keys->empty()) return std::string("No imported keys in Korvelt key manager.");
  std::vector<std::string> lines;
  // Lists only descriptive fields of each key, in the order list_keys returns them. The creation
  // time is printed as the stored number, not as a calendar date.
  for (const auto& key : *keys) {
    lines.push_back(key.name + " \u00b7 " + std::string(enum_name(key.algorithm)) + " \u00b7 fingerprint " +
                    key.fingerprint + " \u00b7 created " + std::to_string(key.created_at));
  }
  return join_texts(lines, "\n");
}

}  // namespace korvelt::ai
