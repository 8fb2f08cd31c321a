/*
 * Builds ready-made tool results for comparing hosts: the inventory differences, plus fixed texts
 * that suggest what to probe. run_compare_probes picks one KindTexts by the comparison kind, with
 * the server texts as fallback, and puts the output of metadata_comparison in front of them. The
 * table is constant after its first use, and each call fills a result list of its own.
 */
#include "services/ai/tools/compare_probes.h"

#include <map>
#include <string_view>

#include "services/ai/compare.h"

namespace korvelt::ai {

namespace {

// The texts of one comparison kind, all views of literals. guidance and probes are sent for each
// kind without a test, so they need content; sftp is the one field that is tested before use.
struct KindTexts {
  std::string_view guidance;
  std::string_view probes;
  std::string_view sftp;  // empty: none
};

// The keys have to stay in step with compare_prompts, which sets the model's role for the same
// kind. A kind known there but absent here would pair a specialised prompt with the general server
// probes. The commands are text for the model to propose; nothing here executes them.
const std::map<std::string_view, KindTexts>& kind_texts() {
  static const std::map<std::string_view, KindTexts> table{
      {"env",
       {"Env compare: only non-secret keys; flag missing variables on one host.",
        "Suggested env probes (redact secrets in your analysis):\n"
        "- `printenv | sort | grep -Ev 'KEY|TOKEN|SECRET|PASSWORD|PASS=' | head -60`\n"
        "- `systemctl show-environment 2>/dev/null | head -40`",
        "SFTP env-related paths (treat contents as sensitive):\n- /etc/environment\n- application .env files under "
        "deploy roots\nRedact secrets before summarizing."}},
      {"disk",
       {"Disk compare: root vs data mounts, inode usage, and mount options.",
        "Suggested disk probes:\n- `df -hT`\n- `lsblk -f`\n- `findmnt -D`", ""}},
      {"docker",
       {"Docker compare: running vs stopped containers, image tags, and compose project names.",
        "Suggested Docker probes:\n"
        "- `docker ps -a --format 'table {{.Names}}\t{{.Status}}\t{{.Image}}'`\n"
        "- `docker images --format 'table {{.Repository}}\t{{.Tag}}\t{{.ID}}' | head -30`\n"
        "- `docker compose ls 2>/dev/null || docker-compose ls 2>/dev/null`",
        "SFTP Docker-related paths:\n- /etc/docker/daemon.json\n- compose files under project roots\nContainer "
        "runtime state still needs docker CLI probes."}},
      {"config",
       {"Config compare: prefer checksum or diff output; note path differences between distros.",
        "Suggested config probes (one file per fenced block):\n"
        "- `sudo nginx -T 2>/dev/null | head -80` or `grep -R '' /etc/nginx/nginx.conf`\n"
        "- `sha256sum /etc/ssh/sshd_config 2>/dev/null`\n"
        "- `git -C /etc diff 2>/dev/null | head -40`",
        "SFTP config compare paths (read-only; compare checksum or diff after fetch):\n- /etc/nginx/nginx.conf\n- "
        "/etc/apache2/apache2.conf\n- /etc/ssh/sshd_config\n- /etc/systemd/system/*.service (unit files)\n- "
        "/etc/environment\nUse SFTP read or propose `sha256sum` via Plan Card when SFTP is unavailable."}},
      {"packages",
       {"Package compare: align package manager (apt/dnf/yum/pacman), compare versions not just names.",
        "Suggested package probes (active session; repeat on each compare host):\n"
        "- Debian/Ubuntu: `dpkg -l | head -50` or `apt list --installed 2>/dev/null | head -50`\n"
        "- RHEL/Fedora: `rpm -qa | head -50` or `dnf list installed | head -50`\n"
        "- Alpine: `apk info -vv | head -50`",
        "SFTP package metadata paths:\n- /var/lib/dpkg/status (Debian/Ubuntu)\n- /var/lib/rpm/Packages or `rpm -qa` "
        "output saved locally\nPrefer live package manager probes; SFTP helps when direct exec is blocked."}},
      {"services",
       {"Service compare: check enabled vs active, unit file changes, and failed units.",
        "Suggested service probes:\n- `systemctl list-units --type=service --state=running`\n- `systemctl "
        "list-unit-files --type=service | head -50`\n- `systemctl --failed`",
        "SFTP service unit paths:\n- /etc/systemd/system/\n- /lib/systemd/system/\nCompare unit file contents "
        "between hosts after listing via SFTP."}},
  };
  return table;
}

// Kept outside the map as the fallback, so the default word servers needs no entry and an unknown
// kind ends up here as well.
constexpr KindTexts kServerTexts{
    "Server compare: OS, auth method, group/tags, address/port, and username mismatches first.",
    "Suggested server probes:\n- `uname -a`\n- `cat /etc/os-release`\n- `uptime`", ""};

// Both early returns give an instruction in place of a comparison, and it still goes out as the
// first result, so the model learns what is missing. Each target is compared with Host A and not
// with the other targets: two targets give two lists, A with B and A with C.
std::string metadata_comparison(const AiContext& context) {
  if (!context.host) return "Connect to a host session to compare inventory metadata.";
  if (context.compare_targets.empty()) return "Select Host B or expand a group/tag to compare inventory metadata.";
  std::string out = "Host metadata comparison (from Korvelt inventory):\n\n";
  out += format_host_block("Host A (active/session)", *context.host) + "\n";
  const auto& targets = context.compare_targets;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // With two targets, i = 0 gives Host B and i = 1 gives Host C. The cast is needed because 'B'
    // + i is a number, which must become a character before it can be joined to the text.
    const std::string label = targets.size() == 1 ? "Host B (compare target)"
                                                  : "Host " + std::string(1, static_cast<char>('B' + i)) +
                                                        " (compare target)";
    out += format_host_block(label, targets[i]) + "\nDifferences vs Host A:\n";
    const auto diffs = host_metadata_diffs(*context.host, targets[i]);
    // An empty list gets its own line, so that equal inventories do not look like missing output.
    if (diffs.empty()) out += "- No metadata field differences detected in inventory.\n";
    for (const auto& diff : diffs) out += "- " + diff + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace

// The order of results is fixed: inventory, guidance, probes, then SFTP paths if there are some,
// then the env notice. disk gives three results, docker four, env five. They share the id
// kHostReadMetadata, so the name is what tells them apart.
std::vector<ToolResult> run_compare_probes(const AiContext& context) {
  const std::string kind = context.compare_kind.value_or("servers");
  const auto found = kind_texts().find(kind);
  // Both arms name static objects of the same type, so the reference binds without a copy and
  // stays valid through the call.
  const KindTexts& texts = found == kind_texts().end() ? kServerTexts : found->second;
  std::vector<ToolResult> results{
      {"host_metadata_compare", metadata_comparison(context), AiToolId::kHostReadMetadata},
      {"compare_guidance", std::string(texts.guidance), AiToolId::kHostReadMetadata},
      {"compare_probe_commands", std::string(texts.probes), AiToolId::kHostReadMetadata},
  };
  if (!texts.sftp.empty()) results.push_back({"compare_sftp_paths", std::string(texts.sftp), AiToolId::kHostReadMetadata});
  if (kind == "env") {
    results.push_back({"compare_env_redaction",
                       "Environment compare: treat all values as sensitive until proven otherwise. Redact "
                       "KEY/TOKEN/SECRET/PASSWORD patterns before summarizing. Mutating env changes require explicit "
                       "approval.",
                       AiToolId::kHostReadMetadata});
  }
  return results;
}

}  // namespace korvelt::ai
