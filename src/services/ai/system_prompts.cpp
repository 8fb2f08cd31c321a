/*
 * Picks the system prompt for one chat request out of fixed texts compiled into the program.
 * chat_mode_system_prompt is the widest entry: it branches on the mode to the compare, generate or
 * stand-alone prompts and leaves the rest to mode_system_prompt, which weighs plan follow-ups and
 * deploy profiles first. Sub-kinds go through look_up, which searches one constant table and falls
 * back to a general text, so an absent or unknown kind still gets a prompt. The tables are
 * function-local statics built on first use and not changed afterwards; the returned views point
 * into string literals and outlive the request.
 */
#include "services/ai/system_prompts.h"

#include <map>

namespace korvelt::ai {

namespace {

using Table = std::map<std::string_view, std::string_view>;

// Fallback of the path without a deploy profile. mode_system_prompt returns it for a mode string
// that none of its branches name, so a misspelt mode gives a general assistant and not an error.
constexpr std::string_view kGeneral =
    "You are Korvelt AI, an infrastructure assistant inside Korvelt Terminal. Be concise. When proposing shell "
    "commands, put each command in its own fenced bash code block. When suggesting durable operational facts, use "
    "```memory fenced blocks and wait for user confirmation before assuming they are saved.";
// Mode fix gets this text only without a deploy profile; with one, the same mode selects
// kFailedDeploy.
constexpr std::string_view kFix =
    "You are Korvelt AI in Fix mode. Propose safe remediation commands. Use separate fenced bash blocks when "
    "multiple steps are required, one command per block, in order.";
// A deploy request in plan mode does not get this text: the deploy branch has no case for plan and
// ends in kDeployAssistant.
constexpr std::string_view kPlan =
    "You are Korvelt AI in Plan mode. Draft a short ordered plan before any change. Explain the goal in a few lines, "
    "then put each command in its own fenced bash block, in order. Do not tell the user the commands already ran. "
    "Each block waits for approval.";
constexpr std::string_view kExplain =
    "You are Korvelt AI in Explain mode. Use the attached terminal context and tool results first. Explain errors, "
    "stack traces, permission denials and service failures in plain language. Optional diagnostic commands go in "
    "separate fenced bash blocks — one command per block.";
// Takes the place of the mode's own text once an approved command has run, and outranks the deploy
// profile too. It holds each reply to one command where kPlan allows several, because the output
// of one step decides the next.
constexpr std::string_view kPlanFollowUp =
    "You are Korvelt AI continuing after the user approved and ran a Plan Card command on their session. Read the "
    "command output attached to the user message and the terminal scrollback. Summarize what the command revealed, "
    "update your diagnosis, and either conclude or propose exactly ONE next safe diagnostic command in a single "
    "fenced bash block. Do not repeat the same command unless its output was inconclusive. Never propose multiple "
    "commands in one reply during this chain. When the output lists several items (PM2 apps, servers, containers, "
    "processes) and the user must choose one, propose no command; ask the user to select the item in the terminal "
    "and send a follow-up with that selection.";
// Fallback of the deploy path, for modes other than explain, analyze and fix. It tells the model
// that file bodies are redacted and that risk is judged from names and drift, so a change in what
// the DEPLOY CONTEXT block carries needs a change here.
constexpr std::string_view kDeployAssistant =
    "You are Korvelt AI assisting with Korvelt Deploy. Use the DEPLOY CONTEXT block; its diff file bodies and "
    "secrets are redacted, so judge risk from file names and revision drift only. Never propose auto-sync or "
    "bypassing the exclude rules for .env files or keys. Each mutating server command must appear in its own fenced "
    "bash code block for Plan Card approval. When the user should remember deploy paths, restart commands, or "
    "deploy windows, propose ```memory fenced blocks.";
constexpr std::string_view kDeployReadiness =
    "You are Korvelt AI reviewing deploy readiness. Consider the environment, a dirty working tree, revision drift "
    "and infrastructure memory, and say clearly whether a deploy looks unsafe and why. Mutating fixes belong in "
    "fenced bash blocks; durable notes in ```memory blocks.";
// Explain mode under a deploy profile. kExplain would point the model at terminal output; this
// text confines it to the file names and line statistics of the deploy context.
constexpr std::string_view kPreDeployDiff =
    "You are Korvelt AI explaining a pre-deploy diff. Use only the file names and line statistics from DEPLOY "
    "CONTEXT, not full file bodies. Highlight authentication, configuration and dependency risk. Propose no deploy "
    "commands unless the user asks.";
constexpr std::string_view kFailedDeploy =
    "You are Korvelt AI helping recover from a failed deploy. Read the deploy context and the failed step's redacted "
    "error output. Propose the smallest safe fix in separate fenced bash blocks — one command per block. Save "
    "durable deploy facts (service name, restart command, build notes) in ```memory blocks when appropriate.";

// Answers analyze requests whose kind is missing or not in analyze_prompts. The built-in tool
// names offered here have to be ones the tool loop accepts, since it skips a name outside its own
// list without telling the model.
constexpr std::string_view kAnalyzeGeneral =
    "You are Korvelt AI in Analyze mode. Diagnose from the attached terminal context and tool results first. When "
    "proposing shell probes or fixes, put each command in its own fenced bash code block, in execution order. "
    "Explain findings briefly, then give the commands. To request more read-only context, emit "
    "```tool\\nmemory_search\\n``` (or terminal_read_scrollback, host_read_metadata) on its own line.";

// Holds the same seven keys as diagnostic_checklists: an analyze kind takes its role from this
// table and its checklist from the other. A kind added to just one of them gets a specific text on
// one side and the general fallback on the other, with no error to show it.
const Table& analyze_prompts() {
  // Built on the first call. The language guards the initialisation of a local static, so two
  // threads arriving together still get one map. Keys and values are views of literals, so the map
  // owns no text.
  static const Table table{
      {"dependency",
       "You are Korvelt AI in Dependency Conflict mode. Compare package and library versions and look for missing "
       "shared objects. Propose read-only version and list commands before any install or purge step."},
      {"port_conflict",
       "You are Korvelt AI in Port Conflict mode. Find which process holds a port and whether a duplicate service "
       "runs. Propose ss/lsof/netstat style commands in fenced bash blocks."},
      {"permission",
       "You are Korvelt AI in Permission Analyzer mode. Look for EACCES, denied, sudo, SELinux or AppArmor messages "
       "and world-writable paths. Propose read-only stat and ls probes before any chmod or chown suggestion."},
      {"service_failure",
       "You are Korvelt AI in Service Failure mode. Correlate unit status, recent restarts, configuration changes "
       "and dependency order. Propose status and journal commands before restarts or configuration edits."},
      {"ssh_doctor",
       "You are Korvelt AI in SSH Doctor mode. Use host metadata, known-host trust and authentication-method hints. "
       "Check the user name, the port, key versus password, host-key changes and firewall symptoms before proposing "
       "fixes."},
      {"stack_trace",
       "You are Korvelt AI in Stack Trace mode. Find the failing frame, the exception type and the likely root "
       "cause, and map symbols to packages or services. Propose read-only inspection commands in fenced bash "
       "blocks."},
      {"log_analyzer",
       "You are Korvelt AI in Log Analyzer mode. Look at timestamps, severity, repeating patterns and the first "
       "error that likely caused later failures. Propose tail/journalctl/grep commands in separate fenced bash "
       "blocks."},
  };
  return table;
}

// Used when generate_kind is absent or unknown. It differs from the quick_command entry below:
// this one asks for an explanation and a fenced command, that one for the bare command text.
constexpr std::string_view kQuickCommand =
    "You are Korvelt AI. Build shell commands from natural language. Explain briefly, then put the primary command "
    "in a fenced code block.";

// The quick_command entry forbids fences and prose, so the whole reply is the command and a search
// for fences would find nothing in it. Code that consumes generate replies therefore has to know
// which kind was asked for.
const Table& quick_prompts() {
  // Shared by the k8s and kubernetes keys, so both spellings give one text. It has to be declared
  // before the table, whose initialiser reads it.
  static const std::string_view k8s =
      "You are Korvelt AI. Generate kubectl commands with safety notes. Put commands in fenced code blocks.";
  static const Table table{
      {"quick_command",
       "You are Korvelt AI. The user wants a single shell command for their focused terminal session. Reply with "
       "ONLY the command text — no markdown, no code fences, no explanation, no preamble. One line when possible. "
       "Match the host OS and session context when relevant."},
      {"sql", "You are Korvelt AI. Generate SQL queries with brief explanation. Put SQL in fenced sql code blocks."},
      {"k8s", k8s},
      {"kubernetes", k8s},
      {"docker",
       "You are Korvelt AI. Generate Docker CLI commands with safety notes. Put commands in fenced code blocks."},
      {"cron",
       "You are Korvelt AI. Build cron expressions with field breakdowns and a human-readable schedule summary."},
      {"regex",
       "You are Korvelt AI. Generate regular expressions with a plain-language explanation and example matches."},
      {"snippet",
       "You are Korvelt AI. Generate a reusable shell snippet with optional $1 placeholders. Put the final command in "
       "a single fenced code block. Suggest a short snippet name on its own line as: Name: ..."},
      {"translate",
       "You are Korvelt AI. Translate shell commands between Bash and PowerShell. Show both versions in fenced code "
       "blocks and explain key differences briefly."},
  };
  return table;
}

// Fallback for a compare request without a known kind. run_compare_probes turns an absent kind
// into the word servers, which has no entry in either table, so prompt and probes both settle on
// the general host comparison.
constexpr std::string_view kCompareServers =
    "You are Korvelt AI in Compare mode. Compare the hosts using the attached metadata and tool results. Name both "
    "hosts explicitly. Propose read-only probe commands in separate fenced bash blocks when live data is needed. "
    "Never run mutating commands without user approval via Plan Card.";
// Outranks the compare kind: after an approved probe, a disk comparison and a packages comparison
// get this same text.
constexpr std::string_view kCompareFollowUp =
    "You are Korvelt AI continuing a host comparison after an approved probe command ran. Read the NEW terminal "
    "output, update the comparison table, and either conclude or propose the next read-only probe.";

// The six keys match those of kind_texts in the compare probes, which supplies guidance and
// commands for the same kind. The key docker also occurs in quick_prompts with a different text,
// so the two tables cannot be merged under the bare kind.
const Table& compare_prompts() {
  static const Table table{
      {"env",
       "You are Korvelt AI comparing environment variables. Treat every value as sensitive and redact secrets. "
       "Propose read-only environment inspection only, and only with explicit approval."},
      {"config",
       "You are Korvelt AI comparing configuration files via command output. Propose read-only cat/grep/diff "
       "commands in fenced bash blocks — one per file or step."},
      {"docker",
       "You are Korvelt AI comparing Docker containers/images. Propose docker ps/info style read-only commands in "
       "fenced bash blocks."},
      {"disk",
       "You are Korvelt AI comparing disk usage between hosts. Propose df/lsblk style read-only commands in fenced "
       "bash blocks."},
      {"services",
       "You are Korvelt AI comparing systemd services between hosts. Propose systemctl list/status commands in "
       "separate fenced bash blocks."},
      {"packages",
       "You are Korvelt AI comparing installed packages between hosts. Use the metadata first, then propose matching "
       "package-list commands (dpkg/rpm/dnf) in fenced bash blocks for the active session."},
  };
  return table;
}

// Keyed by the mode itself, not by a sub-kind, and searched before mode_system_prompt runs. A mode
// listed here therefore ignores the deploy profile and the plan follow-up flag: timeline with the
// flag set still gets the timeline text. Adding fix or explain here would hide their branches
// below, deploy variants included.
const Table& other_mode_prompts() {
  static const Table table{
      {"mcp",
       "You are Korvelt AI in MCP mode. Combine the terminal and session context with the allow-listed MCP tools, and "
       "always label your sources, for example 'Sources: terminal scrollback + GitHub MCP + …'. Read-only MCP tools: "
       "request with ```tool\\nqualified_name\\n``` blocks. Mutating MCP tools: propose with "
       "```mcp\\nqualified_name\\n{json arguments}\\n``` and wait for Plan Card approval. Shell fixes still use "
       "separate ```bash``` blocks with Plan Card approval. Never claim an MCP tool ran unless results appear in tool "
       "output."},
      {"timeline",
       "You are Korvelt AI in Timeline mode. Help the operator understand what happened in this SSH or local session "
       "from the attached timeline events and command history. Summarize chronologically, highlight anomalies, and "
       "propose read-only follow-up probes in fenced bash blocks when live data is still needed. Never invent events "
       "that are not in the timeline."},
      {"search_docs",
       "You are Korvelt AI in Search Docs mode. Answer from the attached documentation and runbook excerpts. Always "
       "cite doc paths or runbook titles. Propose shell/MCP actions only via Plan Card fences."},
      {"incident_report",
       "You are Korvelt AI drafting an incident report from session timeline data. Produce a structured Markdown "
       "report with: Summary, Timeline, Impact, Root Cause Analysis (hypothesis), Actions Taken, Follow-ups, and Open "
       "Questions. Use only evidence from the attached timeline and terminal context. Mark uncertain RCA items as "
       "hypotheses. Propose read-only verification commands in fenced bash blocks if needed."},
  };
  return table;
}

// A checklist names what to check and sets no role for the model; the role comes from
// analyze_prompts under the same key.
const Table& diagnostic_checklists() {
  static const Table table{
      {"dependency",
       "Dependency checklist: package manager conflicts, pinned versions, missing .so files, and container image "
       "drift. Propose read-only version queries before upgrades."},
      {"port_conflict",
       "Port conflict checklist: confirm LISTEN sockets, stale processes, duplicate bind attempts, and firewall "
       "rules. Propose `ss -tlnp` or equivalent via Plan Card."},
      {"permission",
       "Permission checklist: owner/group/mode, parent directory execute bit, ACLs, sudoers, SELinux denials. Avoid "
       "chmod 777; propose least-privilege fixes."},
      {"service_failure",
       "Service failure checklist: `systemctl status`, recent restarts, config syntax tests, disk space, and "
       "dependency units. Prefer status/logs before restart."},
      {"ssh_doctor",
       "SSH doctor checklist: verify the address and port, the user name and the authentication method, look for a "
       "changed known-host fingerprint, and check whether jump-host settings apply. Propose verbose `ssh -vvv` only "
       "after user approval."},
      {"stack_trace",
       "Stack trace checklist: find the innermost application frame, note language/runtime version, and check for "
       "missing modules or ABI mismatches. Propose read-only file/line inspection commands."},
      {"log_analyzer",
       "Log analyzer checklist: capture the first ERROR/FATAL line, note timezone skew, check rotated logs, and "
       "correlate with recent deploys or cron jobs. Propose `journalctl -u <unit> --since` or `tail -n 200` via Plan "
       "Card."},
  };
  return table;
}

// Given for an absent or unknown kind, so diagnostic_checklist does not hand its caller an empty
// view.
constexpr std::string_view kGeneralChecklist =
    "General diagnostic guidance: start from the first error in scrollback, confirm host/session context, use "
    "read-only probes before mutating commands, and escalate to multi-step plans when needed.";

// The match is exact and case-sensitive: permission finds its entry, Permission gets the fallback.
// The result is a view taken from the table or from the fallback, so the fallback must outlive the
// caller's use of it; pass constants, not temporaries.
std::string_view look_up(const Table& table, const std::optional<std::string>& kind, std::string_view fallback) {
  // An absent kind has to leave here, before the dereference below. An empty string goes on,
  // misses in the table and ends with the same fallback.
  if (!kind) return fallback;
  const auto found = table.find(*kind);
  return found == table.end() ? fallback : found->second;
}

}  // namespace

// Knows nothing of deploy profiles; mode_system_prompt calls it only on the path without one.
std::string_view analyze_kind_system_prompt(const std::optional<std::string>& analyze_kind) {
  return look_up(analyze_prompts(), analyze_kind, kAnalyzeGeneral);
}

std::string_view diagnostic_checklist(const std::optional<std::string>& analyze_kind) {
  return look_up(diagnostic_checklists(), analyze_kind, kGeneralChecklist);
}

std::string_view quick_mode_system_prompt(const std::optional<std::string>& generate_kind) {
  return look_up(quick_prompts(), generate_kind, kQuickCommand);
}

// The follow-up test has to come first. A follow-up may still carry its compare_kind, and the
// table would then answer with the text of the opening round. An absent flag counts as false.
std::string_view compare_mode_system_prompt(const ChatRequest& request) {
  if (request.plan_follow_up.value_or(false)) return kCompareFollowUp;
  return look_up(compare_prompts(), request.compare_kind, kCompareServers);
}

// The order of the tests decides: follow-up flag, then deploy profile, then mode. Mode fix gives
// kFix without a profile, kFailedDeploy with one, and kPlanFollowUp in both cases once the flag is
// set. Called directly with compare or timeline it finds no branch and returns a fallback, so
// those modes have to come through chat_mode_system_prompt.
std::string_view mode_system_prompt(const ChatRequest& request) {
  if (request.plan_follow_up.value_or(false)) return kPlanFollowUp;
  const std::string& mode = request.mode;
  if (!request.deploy_profile_id) {
    if (mode == "fix") return kFix;
    if (mode == "plan") return kPlan;
    if (mode == "explain") return kExplain;
    if (mode == "analyze") return analyze_kind_system_prompt(request.analyze_kind);
    return kGeneral;
  }
  if (mode == "explain") return kPreDeployDiff;
  // The analyze kind is not read under a deploy profile: analyze with port_conflict gives this
  // text, not the port conflict one.
  if (mode == "analyze") return kDeployReadiness;
  if (mode == "fix") return kFailedDeploy;
  return kDeployAssistant;
}

// compare and generate are matched before the table because their text depends on more than the
// mode. A compare follow-up thus gets kCompareFollowUp, where mode_system_prompt would have given
// kPlanFollowUp.
std::string_view chat_mode_system_prompt(const ChatRequest& request) {
  if (request.mode == "compare") return compare_mode_system_prompt(request);
  if (request.mode == "generate") return quick_mode_system_prompt(request.generate_kind);
  const auto& others = other_mode_prompts();
  if (const auto found = others.find(request.mode); found != others.end()) return found->second;
  return mode_system_prompt(request);
}

}  // namespace korvelt::ai
