#pragma once
// The argument lists of the sync and push programs and their display texts. An argument
// list stays a list up to the spawn: the command texts are for showing (each word quoted
// for a POSIX shell) and are never split back into words. Pure functions but own_rsync_shell.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/deploy_records.h"
#include "records/inventory_records.h"

namespace korvelt {

struct CommandLine {
  std::vector<std::string> argv;  // argv[0] is the program
  std::string command;            // argv written as shell words
  std::string preview;
};

// One single-quoted shell word; each ' inside becomes '\''.
std::string shell_quote(std::string_view text);
void shell_quote_into(std::string_view text, std::string& out);
// Unchanged when every character is safe in a shell word, else shell_quote.
std::string shell_word(std::string_view text);
std::string shell_words(const std::vector<std::string>& argv);

std::vector<std::string> default_exclude_patterns();
// The defaults, then the profile's own trimmed patterns that are new.
std::vector<std::string> resolve_exclude_patterns(const std::vector<std::string>& own);
// The local folder a sync sends, its text ending in "/".
Result<std::filesystem::path> sync_source_dir(const DeployProfile& profile);

// The ssh that rsync and git run never asks: a host key or password question is an error at
// once. It is the user's own command `own` (RSYNC_RSH, GIT_SSH_COMMAND, core.sshCommand) with
// batch mode added, or plain ssh when `own` is blank.
std::string batch_ssh(std::string_view own);
// RSYNC_RSH of the environment, empty when unset (the one reader of the environment here).
std::string own_rsync_shell();

// `own_ssh` as in batch_ssh.
Result<CommandLine> rsync_invocation(const DeployProfile& profile, const Host& host, bool dry_run,
                                     std::string_view own_ssh = {});
// "sftp upload from {source}/ to {user}@{address}:{remotePath}"; nothing when the source fails.
Result<std::string> sftp_upload_text(const DeployProfile& profile, const Host& host);
Result<CommandLine> git_push_invocation(const DeployProfile& profile);
// A forced push of `revision` that succeeds only while the branch is at `expected_live`.
Result<CommandLine> rollback_push_invocation(const DeployProfile& profile, std::string_view revision,
                                             std::string_view expected_live);

// Asks the bare repository which revision its hook last deployed (kDeployedRef).
Result<CommandLine> deployed_ref_query(const DeployProfile& profile);
// The bare repository's folder on its server, from an ssh, scp-like, file or plain path
// URL; "~/..." is relative to the login's home. Nothing for other transports.
std::optional<std::string> bare_repo_path(std::string_view url);

}  // namespace korvelt
