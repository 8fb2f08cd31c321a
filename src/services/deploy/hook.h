#pragma once
// The post-receive hook of a push-to-deploy profile and the remote command that installs
// it. The hook checks the pushed branch out of the repository that received the push
// into the work tree (creating it), then runs the remote build and restart commands; only
// when all of them succeeded does it record the revision under kDeployedRef in that
// repository, which is how the push step and the status probe learn what was deployed
// (a post-receive hook cannot fail a push).
// The install command carries the hook text in a quoted here-document, so installing
// never runs it. Pure text functions.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/deploy_records.h"

namespace korvelt {

inline constexpr std::string_view kDeployedRef = "refs/deploy/live";

struct HookInputs {
  std::string work_tree;
  std::string branch;
  std::optional<std::string> remote_build_command;
  std::optional<std::string> restart_command;
};

Result<void> check_hook_token(std::string_view label, std::string_view value);
Result<void> check_embedded_command(std::string_view label, std::string_view value, bool in_subshell);
Result<HookInputs> check_hook_inputs(const DeployProfile& profile);
std::string post_receive_hook_script(const HookInputs& inputs);
std::string hook_install_command(std::string_view hook_path, std::string_view hook_text);

}  // namespace korvelt
