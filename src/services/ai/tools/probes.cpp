/*
 * Builds the diagnostic material for a chat run from text already in the context and from stored
 * records. run_context_probes takes the request's analyze kind, tests it against one list of kinds
 * per probe and appends the results in a fixed order; the advisories only fill commands into text
 * for the user. Scans share one piece of terminal text, picked once at the start. The mode is not
 * checked inside, so a caller asks runs_context_probes first.
 */
#include "services/ai/tools/probes.h"

#include <algorithm>
#include <initializer_list>

#include "services/ai/security.h"
#include "services/ai/system_prompts.h"

namespace korvelt::ai {

namespace {

// Exact, case-sensitive comparison, so "Fix" does not match "fix".
bool is_one_of(std::string_view kind, std::initializer_list<std::string_view> kinds) {
  return std::ranges::find(kinds, kind) != kinds.end();
}

// The first source that is present wins, even when its text is empty: recent output, then the
// error block, then the selection. The sources are never joined, and with none of them the scans
// run on an empty string.
std::string scanned_text(const AiContext& context) {
  if (context.recent_output) return *context.recent_output;
  if (context.error_block) return *context.error_block;
  if (context.selection) return context.selection->text;
  return {};
}

std::string dependency_scan_text(const std::vector<std::string>& names) {
  std::string out = "Dependency conflicts detected in scrollback (package names extracted):\n";
  for (const auto& name : names) out += "- " + name + "\n";
  out +=
      "\nPropose read-only version/policy probes (`apt-cache policy`, `rpm -q`, `npm ls`, `pip check`) via Plan "
      "Card before upgrades.";
  return out;
}

// Used when the kind is "dependency" but no package name was found in the terminal text, so that
// kind still gets something to go on.
constexpr std::string_view kDependencyProbeHints =
    "Dependency probes (read-only): try `dpkg -l | grep <pkg>`, `rpm -qa | grep`, `apt-cache policy`, `npm ls "
    "--depth=0`, `pip check`, `ldd <binary>`, or `docker image inspect`. Propose only via ```bash``` Plan Card.";

}  // namespace

bool runs_context_probes(std::string_view mode) {
  return is_one_of(mode, {"fix", "plan", "analyze", "explain"});
}

// For "general" with a host this gives five results: permission scan, SSH doctor, SSH config
// audit, key audit and checklist. Without a host it gives three. "dependency" gives two, and a
// kind that no list names gives an empty vector, which is not an error.
Result<std::vector<ToolResult>> run_context_probes(const db::DbPool& pool, const ChatRequest& request,
                                                   const AiContext& context) {
  // A request without a kind is treated as "general", the widest set.
  const std::string kind = request.analyze_kind.value_or("general");
  const std::string scanned = scanned_text(context);
  std::vector<ToolResult> results;
  // The lambda writes into results by reference, so the order of the calls below is the order of
  // the returned list.
  const auto add = [&results](std::string name, std::string output, AiToolId tool) {
    results.push_back({std::move(name), std::move(output), tool});
  };
  if (is_one_of(kind, {"general", "permission", "service_failure"})) {
    add("weak_permission_scan", summarize_world_writable(find_world_writable_lines(scanned)), AiToolId::kHostReadMetadata);
  }
  // Both SSH probes depend on a host in the context and are skipped without one, even when the
  // kind asks for them.
  if (is_one_of(kind, {"general", "ssh_doctor", "service_failure"}) && context.host) {
    auto report = ssh_doctor_report(pool, context.host);
    // A failed store read drops what was gathered so far and returns the error alone; the caller
    // gets the full set or none of it.
    if (!report) return fail(std::move(report.error()));
    add("ssh_doctor", std::move(*report), AiToolId::kHostReadMetadata);
    add("ssh_config_audit", ssh_config_audit_text(context), AiToolId::kHostReadMetadata);
  }
  if (is_one_of(kind, {"general", "permission", "ssh_doctor"})) {
    auto keys = audit_public_keys(pool);
    if (!keys) return fail(std::move(keys.error()));
    add("pubkey_metadata_audit", std::move(*keys), AiToolId::kHostReadMetadata);
  }
  if (kind == "dependency") {
    const auto names = extract_dependency_conflicts(scanned);
    if (names.empty()) {
      add("dependency_probe_hints", std::string(kDependencyProbeHints), AiToolId::kLogReadTail);
    } else {
      add("dependency_conflict_scan", dependency_scan_text(names), AiToolId::kLogReadTail);
    }
  }
  if (is_one_of(kind, {"general", "dependency", "stack_trace", "log_analyzer", "port_conflict", "service_failure"})) {
    // The checklist is given the optional kind as the request holds it, not the "general" default
    // used above, so diagnostic_checklist has to handle a missing kind itself.
    add("diagnostic_guidance", std::string(diagnostic_checklist(request.analyze_kind)), AiToolId::kLogReadTail);
  }
  return results;
}

std::string firewall_advisory_text(const AiContext& context) {
  std::string out =
      "Firewall advisory (read-only probes \u2014 require Plan Card approval):\n"
      "- List rules: `sudo iptables -L -n -v` or `sudo nft list ruleset`\n"
      "- Check UFW: `sudo ufw status verbose`\n"
      "- Listening ports: `ss -tulpn` or `sudo lsof -i -P -n`\n"
      "- Compare expected service ports vs. inventory metadata.";
  // One matching entry is enough, and the line is added once at most. The match is case-sensitive:
  // "Connection refused" and "Connection timed out" count, "connection refused" does not.
  if (std::ranges::any_of(context.recent_commands, [](const std::string& c) {
        return c.find("Connection refused") != std::string::npos || c.find("timed out") != std::string::npos;
      })) {
    out += "\n- Recent output mentions refused/timeout \u2014 verify inbound rules and security groups.";
  }
  return out;
}

std::string ssl_certificate_advisory_text(const AiContext& context) {
  // Without a known address the word HOST fills the commands, so the text still reads as a
  // pattern.
  const std::string host = context.host && context.host->address ? *context.host->address : "HOST";
  const std::string port = std::to_string(context.host && context.host->port ? *context.host->port : 443);
  // The piped echo ends the input of s_client, which would otherwise wait for more after the
  // handshake. The -servername option names the host in the handshake, so a server with several
  // certificates can pick the right one.
  return "SSL/TLS certificate checker (advisory, read-only):\n- Expiry check: `echo | openssl s_client -connect " +
         host + ":" + port + " -servername " + host +
         " 2>/dev/null | openssl x509 -noout -dates -subject`\n- Chain check: `curl -vI https://" + host +
         "/ 2>&1 | grep -i cert`\n- Flag certificates expiring within 30 days and hostname mismatches.\nNever paste "
         "private keys; redact cert serials if sharing externally.";
}

std::vector<ToolResult> advisory_probes(const AiContext& context) {
  return {{"firewall_advisory", firewall_advisory_text(context), AiToolId::kHostReadMetadata},
          {"ssl_certificate_advisory", ssl_certificate_advisory_text(context), AiToolId::kHostReadMetadata}};
}

}  // namespace korvelt::ai
