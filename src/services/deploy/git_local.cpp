/*
 * Asks git about the project folder by running one child process per question and turning its text
 * output into records. Every question goes through run_git, which collects both output streams,
 * applies the time limit and turns a non-zero exit into an error. The status reader needs only its
 * first question answered; the later ones fill in optional fields and leave them unset on failure.
 * The diff reader shortens and redacts the text before handing it out.
 */
#include "services/deploy/git_local.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "base/logger.h"
#include "base/text.h"
#include "base/utf8.h"
#include "services/process/subprocess.h"
#include "services/redaction/deploy_redaction.h"
#include "services/ssh/exec/exec_capture.h"

namespace korvelt {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::deploy::git_local";
constexpr std::size_t kDiffLimit = 65536;
constexpr std::string_view kDiffNote = "\n\u2026 diff truncated for display \u2026\n";
constexpr std::string_view kNotARepository = "Path is not a Git repository.";

bool folder_exists(const std::string& folder) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::status(folder, error));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
  }
  return out;
}

std::optional<std::int64_t> parse_count(const std::string& word) {
  std::string_view text = word;
  // std::from_chars accepts no plus sign, so it is removed first. The whole word must be a number:
  // "+3" gives 3, while "3x" and an empty word give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The branch of a "## " header; "No commits yet on B" and "HEAD (no branch)" are headers too.
std::optional<std::string> branch_of_header(std::string_view header) {
  // The upstream part follows three dots, so "main...origin/main [ahead 1]" gives "main". Without
  // dots find() returns npos and the whole header is kept.
  std::string branch = trim_text(header.substr(0, header.find("...")));
  constexpr std::string_view kNoCommits = "No commits yet on ";
  constexpr std::string_view kInitial = "Initial commit on ";
  if (branch.starts_with(kNoCommits)) branch = branch.substr(kNoCommits.size());
  else if (branch.starts_with(kInitial)) branch = branch.substr(kInitial.size());
  if (branch.starts_with("HEAD (no branch)") || branch.empty()) return std::nullopt;
  return branch;
}

}  // namespace

std::string decode_output(std::string_view bytes) { return utf8_with_replacements(bytes); }

Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
  std::mutex mutex;
  std::string out;
  std::string err;
  ChildLaunch launch;
  launch.program = "git";
  launch.args = args;
  launch.working_dir = folder;
  // Git then fails at once when it lacks credentials, instead of waiting at a terminal prompt
  // until the limit runs out.
  launch.environment = {"GIT_TERMINAL_PROMPT=0"};
  launch.on_output = [&](OutputStream stream, std::string_view chunk) {
    std::lock_guard lock(mutex);
    (stream == OutputStream::kStdout ? out : err).append(chunk);
  };
  auto child = Subprocess::spawn(std::move(launch));
  if (!child) {
    log::warn(kLogTarget, "failed to launch git", {{"error", child.error().text}});
    return fail(AppError::setup("Git is not available on PATH."));
  }
  auto status = (*child)->wait_until(Subprocess::Clock::now() + limit);
  // The joined form serves only the error messages; the child receives the arguments as separate
  // strings.
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i ? " " : "") + args[i];
  // No status by the deadline counts as a timeout. The output callback writes to locals of this
  // function, so the child is ended and waited for before they go out of scope.
  if (!status) {
    (*child)->end_tree();
    (*child)->wait();
    return fail(AppError::validation("git " + joined + " failed: timed out"));
  }
  std::lock_guard lock(mutex);
  if (status->code != 0) {
    std::string text = trim_text(decode_output(err));
    return fail(AppError::validation("git " + joined + " failed: " + (text.empty() ? "no output" : text)));
  }
  return decode_output(out);
}

Result<DeployGitStatus> read_local_git_status(const std::string& folder, std::chrono::milliseconds limit) {
  if (!folder_exists(folder)) return fail(AppError::validation("Local path does not exist."));
  DeployGitStatus status;
  auto short_status = run_git(folder, {"status", "--short", "--branch"}, limit);
  bool saw_header = false;
  if (short_status) {
    for (const auto& line : lines_of(*short_status)) {
      if (line.size() >= 3 && line.starts_with("## ")) {
        saw_header = true;
        if (auto branch = branch_of_header(std::string_view(line).substr(3))) status.branch = std::move(branch);
      } else if (!trim_text(line).empty()) {
        // With --short, each line after the header names a changed or untracked path, so one such
        // line is enough.
        status.dirty = true;
      }
    }
  }
  // A failed or timed-out command and output with neither a header nor a change all give the same
  // "not a repository" record, returned as a success.
  if (!short_status || (!saw_header && !status.dirty)) {
    return DeployGitStatus{false, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, {},
                           std::string(kNotARepository)};
  }
  status.repository = true;
  // A repository without commits has no HEAD revision; the command fails and the field stays
  // unset.
  if (auto head = run_git(folder, {"rev-parse", "HEAD"}, limit)) {
    std::string revision = trim_text(*head);
    if (!revision.empty()) status.revision = std::move(revision);
  }
  if (auto log = run_git(folder, {"log", "--oneline", "-n50"}, limit)) {
    for (auto& line : lines_of(*log)) {
      if (!line.empty()) status.log.push_back(std::move(line));
    }
  }
  if (status.branch) {
    // With --left-right the first count is of commits only the upstream has and the second of
    // those only HEAD has, so "2 3" means 2 behind and 3 ahead. Without an upstream git fails and
    // both stay unset.
    if (auto counts = run_git(folder, {"rev-list", "--left-right", "--count", *status.branch + "@{u}...HEAD"}, limit)) {
      std::istringstream words(*counts);
      std::string behind;
      std::string ahead;
      words >> behind >> ahead;
      status.behind = parse_count(behind);
      status.ahead = parse_count(ahead);
    }
  }
  return status;
}

Result<std::string> local_git_diff(const std::string& folder, const std::vector<std::string>& paths,
                                   std::chrono::milliseconds limit) {
  if (!folder_exists(folder)) return fail(AppError::validation("Local path does not exist."));
  std::vector<std::string> args{"diff", "--no-color"};
  if (!paths.empty()) {
    // After "--" git reads the rest as paths, even a name that looks like an option or a revision.
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
  }
  auto diff = run_git(folder, args, limit);
  std::string text = diff ? std::move(*diff) : std::string();
  if (text.size() > kDiffLimit) {
    // The cut goes to a character boundary so that no multi-byte character is split. The note is
    // added afterwards, so the text can end up slightly longer than kDiffLimit.
    text.resize(utf8_floor_boundary(text, kDiffLimit));
    text += kDiffNote;
  }
  return redact_deploy_secrets(text);
}

}  // namespace korvelt
