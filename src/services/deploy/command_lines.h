#pragma once
// The argument lists of the sync and push programs and their display texts. An argument
// list stays a list up to the spawn: the command texts are for showing (each word quoted
// for a POSIX shell) and are never split back into words. Pure functions.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.h"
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

Result<CommandLine> rsync_invocation(const DeployProfile& profile, const Host& host, bool dry_run);
Result<CommandLine> git_push_invocation(const DeployProfile& profile);
// A forced push of `revision` that succeeds only while the branch is at `expected_live`.
Result<CommandLine> rollback_push_invocation(const DeployProfile& profile, std::string_view revision,
                                             std::string_view expected_live);

}  // namespace korvelt
