#pragma once
// The local project folder as git reports it: one git child per question, in the folder,
// each bounded by a time limit. Blocking calls; safe from any thread.

#include <chrono>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/deploy_status_records.h"

namespace korvelt {

inline constexpr std::chrono::milliseconds kDefaultGitLimit{std::chrono::seconds(120)};

// git's standard output; SETUP when git cannot start, VALIDATION "git {args} failed: {err}".
Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = kDefaultGitLimit);
// VALIDATION "Local path does not exist." is the only failure.
Result<DeployGitStatus> read_local_git_status(const std::string& folder,
                                              std::chrono::milliseconds limit = kDefaultGitLimit);
// The redacted working-tree diff, cut at 64 KiB; empty when git fails.
Result<std::string> local_git_diff(const std::string& folder, const std::vector<std::string>& paths,
                                   std::chrono::milliseconds limit = kDefaultGitLimit);

// Each invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_output(std::string_view bytes);

}  // namespace korvelt
