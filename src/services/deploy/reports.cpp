/*
 * Works out how to roll a profile back and turns stored runs into text for people and for the
 * assistant. A rollback start goes through rollback_plan_for_start, preview_rollback and
 * build_rollback_plan in turn, and an empty plan is an error only in the first of them. The
 * context path redacts the git diff, reduces it to header lines and adds the newest run. The audit
 * path loads one run or a list and sends both through the same run renderer. No state is kept
 * between calls; everything comes from the pool and the local git folder.
 */
#include "services/deploy/reports.h"

#include "base/clock.h"
#include "base/text.h"
#include "records/deploy_record_writers.h"
#include "services/deploy/command_lines.h"
#include "services/deploy/git_local.h"
#include "services/redaction/deploy_redaction.h"
#include "storage/repositories/deploy_profiles_repository.h"
#include "storage/repositories/deploy_runs_repository.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt {

namespace {

// Counts bytes, while the two limits below count UTF-8 characters, so a text cut by those can be
// longer in bytes than its number.
constexpr std::size_t kSummaryLimit = 4096;
constexpr std::size_t kQuotedStderrChars = 2048;
constexpr std::size_t kAuditOutputChars = 8192;

// The first `count` Unicode scalar values of a UTF-8 text, and whether anything was left.
std::pair<std::string, bool> first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so the count advances once per
    // character and a cut never lands inside one. With "aéb" and a count of 2, the bytes at 0 and
    // 1 are counted, the one at 2 is skipped, and "b" at 3 finds seen equal to 2: the result is
    // the three bytes of "aé" and true. A text of exactly `count` characters reaches the end and
    // is not marked as cut.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) return {std::string(text.substr(0, i)), true};
  }
  return {std::string(text), false};
}

std::string truncate_audit_output(std::string_view text) {
  auto [kept, cut] = first_chars(text, kAuditOutputChars);
  return cut ? kept + "\n\u2026 (truncated)" : kept;
}

// A fence longer than any run of backticks in the text, so the text cannot close it.
std::string fence_for(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // Text without backticks gets the usual three; a text holding a run of three gets a fence of
  // four.
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

void fenced(std::string& out, std::string_view text) {
  const std::string fence = fence_for(text);
  // The newline before the closing fence is added even when the text already ends in one, because
  // a fence counts only at the start of a line.
  out += fence + "\n" + std::string(text) + "\n" + fence + "\n\n";
}

}  // namespace

Result<std::optional<DeployPlan>> build_rollback_plan(const db::DbPool& pool, const DeployProfile& profile,
                                                      const std::optional<std::string>& before_run_id) {
  if (profile.sync_strategy != DeploySyncStrategy::kGitPush) {
    return fail(AppError::validation(
        "Rollback is only supported for git_push profiles in Wave D2. rsync manifest-snapshot rollback is planned for D3."));
  }
  auto target_id = last_successful_deploy_run(pool, profile.id, before_run_id);
  if (!target_id) return fail(std::move(target_id.error()));
  // Having nothing to return to is a normal answer, passed on as an empty optional; only failed
  // lookups and unusable targets are errors.
  if (!*target_id) return std::optional<DeployPlan>{};
  auto target = get_deploy_run(pool, **target_id);
  if (!target) return fail(std::move(target.error()));
  if (!target->live_revision_after) return fail(AppError::validation("Previous run has no live revision recorded."));
  // Called for its checks alone; the command it builds is dropped. The summary below dereferences
  // bare_repo_url without a test of its own, so the field must be set by then.
  if (auto checked = git_push_invocation(profile); !checked) return fail(std::move(checked.error()));
  const std::string& revision = *target->live_revision_after;
  // When the profile has no recorded remote revision, the target revision itself is passed in its
  // place.
  auto push = rollback_push_invocation(profile, revision, profile.last_remote_revision.value_or(revision));
  if (!push) return fail(std::move(push.error()));
  DeployStep step{new_prefixed_id("rollback_push"),
                  DeployStepKind::kSync,
                  DeployStepTarget::kLocal,
                  "Push previous commit " + revision.substr(0, 7) + " back to " + *profile.bare_repo_url,
                  push->command,
                  push->preview,
                  DeployStepRisk::kDestructive};
  // The fields are filled by position, so a change to DeployPlan's order must be mirrored here.
  // The target's id at the end becomes rollback_of_run_id, which preview_rollback dereferences
  // without testing and start_deploy_run stores with the new run.
  return std::optional<DeployPlan>(DeployPlan{profile.id, {std::move(step)}, false, true, false, profile.environment, target->id});
}

Result<RollbackPreview> preview_rollback(const db::DbPool& pool, const std::string& profile_id,
                                         const std::optional<std::string>& before_run_id) {
  auto profile = get_deploy_profile(pool, profile_id);
  if (!profile) return fail(std::move(profile.error()));
  // The host is not used further; loading it makes a profile whose host cannot be read fail before
  // a plan is shown.
  if (auto host = get_host(pool, profile->host_id); !host) return fail(std::move(host.error()));
  auto plan = build_rollback_plan(pool, *profile, before_run_id);
  if (!plan) return fail(std::move(plan.error()));
  std::optional<std::string> revision;
  if (const auto& built = *plan) {
    auto target = get_deploy_run(pool, *built->rollback_of_run_id);
    if (!target) return fail(std::move(target.error()));
    revision = target->live_revision_after;
  }
  return RollbackPreview{std::move(*plan), std::move(revision)};
}

Result<DeployPlan> rollback_plan_for_start(const db::DbPool& pool, const std::string& profile_id,
                                           const std::optional<std::string>& before_run_id) {
  auto preview = preview_rollback(pool, profile_id, before_run_id);
  if (!preview) return fail(std::move(preview.error()));
  // A preview may show that there is no target, but a start needs a plan to run.
  if (!preview->plan) return fail(AppError::validation("No previous successful run to roll back to."));
  return std::move(*preview->plan);
}

std::string summarize_diff_for_ai(std::string_view diff) {
  // An empty result makes deploy_context_text leave out the whole diff section, whereas a diff
  // with content yields at least the note at the end.
  if (trim_text(diff).empty()) return {};
  std::string out;
  std::size_t files = 0;
  std::size_t from = 0;
  while (from < diff.size()) {
    auto end = diff.find('\n', from);
    std::string_view line = diff.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    from = end == std::string_view::npos ? diff.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("diff --git ") && !line.starts_with("+++ ") && !line.starts_with("--- ")) continue;
    // The added 1 is the newline, and a line goes in whole or ends the loop. At 4080 bytes a line
    // of 15 still fits (4080 + 15 + 1 = 4096); one of 16 stops the summary, even if shorter lines
    // follow.
    if (out.size() + line.size() + 1 > kSummaryLimit) break;
    out.append(line).push_back('\n');
    if (line.starts_with("diff --git ")) ++files;
  }
  // Reached with no file header kept, for example when the diff text has another form; the reader
  // still learns that there are changes.
  if (files == 0) out += "(changes present \u2014 bodies omitted from AI context)\n";
  return out;
}

Result<std::string> deploy_context_text(const db::DbPool& pool, const std::string& profile_id) {
  auto profile = get_deploy_profile(pool, profile_id);
  if (!profile) return fail(std::move(profile.error()));
  auto status = read_local_git_status(profile->local_path);
  if (!status) return fail(std::move(status.error()));
  auto diff = local_git_diff(profile->local_path, {});
  // A diff that cannot be read counts as empty, so the context is still built, unlike a failed git
  // status, which ends the call.
  const std::string summary = summarize_diff_for_ai(redact_deploy_secrets(diff ? *diff : std::string()));
  auto runs = list_deploy_runs(pool, profile_id, 1);
  if (!runs) return fail(std::move(runs.error()));
  std::string out = "DEPLOY CONTEXT\nprofile: " + profile->name + " (" + profile->id + ")\nenvironment: " +
                    std::string(enum_name(profile->environment)) + "\nlocal_path: " + profile->local_path +
                    "\nremote_path: " + profile->remote_path + "\n";
  if (status->revision) out += "local_revision: " + *status->revision + "\n";
  if (profile->last_remote_revision) out += "live_revision: " + *profile->last_remote_revision + "\n";
  out += std::string("dirty: ") + (status->dirty ? "true" : "false") + "\n";
  if (!runs->empty()) {
    const DeployRun& run = runs->front();
    out += "last_run: " + std::string(enum_name(run.kind)) + " " + std::string(enum_name(run.outcome)) + " at " +
           std::to_string(run.started_at);
    for (const auto& step : run.steps) {
      if (step.status != DeployStepStatus::kFailed) continue;
      out += "; failed step: " + step.summary;
      // Redaction comes before the cut: a value chopped at the limit might no longer be recognised
      // as one. Only the first failed step is quoted, since the loop breaks after it.
      const std::string err = redact_deploy_secrets(step.stderr);
      if (!err.empty()) out += "; stderr: " + first_chars(err, kQuotedStderrChars).first;
      break;
    }
    out += "\n";
  }
  if (!summary.empty()) out += "\nDIFF SUMMARY (redacted, file names + line stats only)\n" + summary + "\n";
  return out;
}

namespace {

// The end of the shell word that starts at `from` (quotes and backslashes as a POSIX shell reads them).
std::size_t shell_word_end(std::string_view text, std::size_t from) {
  // Holds the quote character that is open, or 0 outside quotes. Blanks end the word only while it
  // is 0: in "--exclude='a b' src" the blank at 12 is passed over and the word ends at 15. A
  // backslash skips the next character, except inside single quotes, where a shell takes it
  // literally. An unclosed quote runs to the end of the text.
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else if (c == '\\' && quote == '"' && i + 1 < text.size()) ++i;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < text.size()) {
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      return i;
    }
  }
  return text.size();
}

}  // namespace

std::string redact_command_text(std::string_view command) {
  // Skip patterns name files, they are not values: "--exclude=secrets/**" stays as written.
  static constexpr std::string_view kExclude = "--exclude=";
  std::string out;
  // Everything before `done` is already in the output. For "rsync --exclude=.env src" the word
  // spans 6 to 20: "rsync " is redacted, the word is copied as it is, and " src" is redacted after
  // the loop.
  std::size_t done = 0;
  for (std::size_t at = command.find(kExclude); at != std::string_view::npos; at = command.find(kExclude, at + 1)) {
    std::size_t word = at;
    // When the whole argument is quoted, the word begins at the quote; starting after it would
    // make the closing quote look like an opening one.
    if (word > 0 && command[word - 1] == '\'') --word;
    if (word > 0 && command[word - 1] != ' ' && command[word - 1] != '\t') continue;
    // A match inside a word that was already copied, such as a pattern containing the option text
    // itself, must not be output twice.
    if (word < done) continue;
    const std::size_t end = shell_word_end(command, word);
    out += redact_deploy_secrets(command.substr(done, word - done));
    out.append(command.substr(word, end - word));
    done = end;
  }
  out += redact_deploy_secrets(command.substr(done));
  return out;
}

std::string render_deploy_audit_markdown(const DeployRun& run, const DeployProfile& profile) {
  std::string out = "# Deploy run \u2014 " + profile.name + "\n\n";
  out += "- **Run id:** `" + run.id + "`\n";
  out += "- **Kind:** " + std::string(enum_name(run.kind)) + "\n";
  out += "- **Outcome:** " + std::string(enum_name(run.outcome)) + "\n";
  out += "- **Started:** " + std::to_string(run.started_at) + "\n";
  // Optional fields leave out their line when unset, so a run that has not ended simply shows no
  // finish.
  if (run.finished_at) out += "- **Finished:** " + std::to_string(*run.finished_at) + "\n";
  if (run.local_revision_at_start) out += "- **Local revision at start:** `" + *run.local_revision_at_start + "`\n";
  if (run.live_revision_after) out += "- **Live revision after:** `" + *run.live_revision_after + "`\n";
  if (run.rollback_of_run_id) out += "- **Rollback of run:** `" + *run.rollback_of_run_id + "`\n";
  out += "- **Environment:** " + std::string(enum_name(profile.environment)) + "\n";
  out += "- **Sync strategy:** " + std::string(enum_name(profile.sync_strategy)) + "\n\n## Steps\n\n";
  for (const auto& step : run.steps) {
    // Stored indexes start at 0; the headings count from 1.
    out += "### " + std::to_string(step.step_index + 1) + " \u2014 " + step.summary + "\n\n";
    out += "- Status: **" + std::string(enum_name(step.status)) + "** \u00b7 Risk: `" +
           std::string(enum_name(step.risk)) + "` \u00b7 Target: `" + std::string(enum_name(step.target)) + "`\n";
    if (step.exit_code) out += "- Exit code: `" + std::to_string(*step.exit_code) + "`\n";
    if (step.duration_ms) out += "- Duration: " + std::to_string(*step.duration_ms) + " ms\n";
    out += "\n";
    fenced(out, redact_command_text(step.command));
    if (!step.stdout.empty()) {
      out += "**stdout**\n\n";
      fenced(out, truncate_audit_output(step.stdout));
    }
    if (!step.stderr.empty()) {
      out += "**stderr**\n\n";
      fenced(out, truncate_audit_output(step.stderr));
    }
    if (step.error_message) out += "**Error:** " + *step.error_message + "\n\n";
  }
  return out;
}

std::string render_deploy_history_markdown(const std::vector<DeployRun>& runs, const DeployProfile& profile) {
  std::string out = "# Deploy history \u2014 " + profile.name + "\n\n";
  if (runs.empty()) return out + "No runs recorded.\n";
  // This counts the runs passed in, which the export's limit may have cut, not all that were ever
  // recorded. The order is the caller's; nothing is sorted here.
  out += std::to_string(runs.size()) + " run(s). Newest first.\n\n---\n\n";
  for (const auto& run : runs) out += render_deploy_audit_markdown(run, profile) + "\n---\n\n";
  return out;
}

Result<std::string> deploy_audit_export(const db::DbPool& pool, const std::string& profile_id,
                                        const std::optional<std::string>& run_id, std::optional<std::int64_t> limit) {
  // A run id takes precedence: profile_id is then ignored and the profile is the one the run
  // itself names, so the heading matches the run.
  if (run_id) {
    auto run = get_deploy_run(pool, *run_id);
    if (!run) return fail(std::move(run.error()));
    auto profile = get_deploy_profile(pool, run->profile_id);
    if (!profile) return fail(std::move(profile.error()));
    return render_deploy_audit_markdown(*run, *profile);
  }
  auto profile = get_deploy_profile(pool, profile_id);
  if (!profile) return fail(std::move(profile.error()));
  auto runs = list_deploy_runs(pool, profile_id, limit.value_or(25));
  if (!runs) return fail(std::move(runs.error()));
  return render_deploy_history_markdown(*runs, *profile);
}

}  // namespace korvelt
