#include "services/risk/command_risk.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace korvelt {

namespace {

constexpr std::string_view kDestructive[] = {
    R"((?i)\brm\s+-(?:r|f|fr|rf|fr)\b)",
    R"((?i)\brm\s+--recursive\b)",
    R"((?i)\bdd\s+if=.*\s+of=/dev/(?:sd|nvme|hd|vd|mmcblk))",
    R"((?i)\bmkfs(?:\.[a-z0-9]+)?\b)",
    R"((?i)\bshutdown\b)",
    R"((?i)\breboot\b)",
    R"((?i)\bhalt\b)",
    R"((?i)\bpoweroff\b)",
    R"((?i)\binit\s+[06]\b)",
    R"((?i)\bsystemctl\s+(?:poweroff|reboot|halt))",
    R"((?i)\bdr?\s+:\s*\(.{0,32}\)\s*\{)",
    R"((?i):\(\)\s*\{.*:\|:.*\};:)",
    R"((?i)\bchmod\s+-R\s+0?0?0?7?7?7\s+/)",
    R"((?i)\bchown\s+-R\s+\S+\s+/(?:\s|$))",
    R"((?i)\bdrop\s+(?:database|schema|table)\b)",
    R"((?i)\btruncate\s+table\b)",
    R"((?i)\bDELETE\s+FROM\b)",
    R"((?i)\bUPDATE\s+\S+\s+SET\b)",
    R"((?i)\bgit\s+push\s+.*--force\b)",
    R"((?i)\bcurl\s+.*\|\s*(?:sudo\s+)?(?:ba)?sh\b)",
    R"((?i)\bwget\s+.*\|\s*(?:sudo\s+)?(?:ba)?sh\b)",
    R"((?i)\bkill\s+-9\s+-1\b)",
    R"((?i)\bpkill\s+-9\b)",
    R"((?i)\biptables\s+-F\b)",
    R"((?i)\bufw\s+(?:reset|disable)\b)",
    R"((?i)\bkubectl\s+delete\b)",
    R"((?i)\bkubectl\s+drain\b)",
    R"((?i)\bdocker\s+system\s+prune\s+-a\b)",
    R"((?i)\bdocker\s+rm\s+-f\s+\$\()",
    R"((?i)\b>+\s*/dev/(?:sd|nvme|hd|vd|mmcblk))",
    R"((?i)\b(?:format|diskpart)\b)",
    R"((?i)\bnc\s+-e\b)",
    R"((?i)\b(?:masscan|nmap)\s+.*\s+-p-)",
    R"((?i)\beval\s+\$\()",
    R"((?i)\|\s*(?:sudo\s+)?(?:tee|cat)\s+.*/etc/(?:passwd|shadow|sudoers)\b)",
    R"((?i)\b(?:tee|cat)\s+.*>\s*/etc/(?:passwd|shadow|sudoers)\b)",
};

constexpr std::string_view kElevated[] = {
    R"((?i)\bsudo\b)",
    R"((?i)\bsu\s+-)",
    R"((?i)\bsystemctl\s+(?:restart|stop|disable|mask)\b)",
    R"((?i)\bapt(?:-get)?\s+(?:install|remove|purge|upgrade)\b)",
    R"((?i)\bdnf\s+(?:install|remove|erase|upgrade)\b)",
    R"((?i)\byum\s+(?:install|remove|erase|update)\b)",
    R"((?i)\bpacman\s+-S(?:y|u)?c?)",
    R"((?i)\bbrew\s+(?:install|uninstall|upgrade)\b)",
    R"((?i)\bchmod\s+777\b)",
    R"((?i)\bchmod\s+-R\s+777\b)",
    R"((?i)\bssh-keygen\b)",
    R"((?i)\buserdel\b)",
    R"((?i)\bgroupdel\b)",
    R"((?i)\bcrontab\s+-r\b)",
    R"((?i)\bfdisk\b)",
    R"((?i)\bparted\b)",
    R"((?i)\bchattr\s+-i\b)",
    R"((?i)\bsetfacl\s+-m\b)",
};

using PatternList = std::vector<std::unique_ptr<RE2>>;

template <std::size_t N>
PatternList compile(const std::string_view (&patterns)[N]) {
  PatternList out;
  for (const auto pattern : patterns) {
    auto regex = std::make_unique<RE2>(pattern, RE2::Quiet);
    if (!regex->ok()) {
      std::fputs("valid dangerous regex\n", stderr);
      std::abort();
    }
    out.push_back(std::move(regex));
  }
  return out;
}

bool any_matches(const PatternList& list, std::string_view text) {
  for (const auto& regex : list) {
    if (RE2::PartialMatch(text, *regex)) return true;
  }
  return false;
}

}  // namespace

int command_risk_level(std::string_view command) {
  static const PatternList destructive = compile(kDestructive);
  if (any_matches(destructive, command)) return 2;
  static const PatternList elevated = compile(kElevated);
  return any_matches(elevated, command) ? 1 : 0;
}

std::vector<std::string> classify_command_risk(std::string_view command) {
  switch (command_risk_level(command)) {
    case 2:
      return {std::string(kDestructiveReason)};
    case 1:
      return {std::string(kElevatedReason)};
    default:
      return {};
  }
}

}  // namespace korvelt
