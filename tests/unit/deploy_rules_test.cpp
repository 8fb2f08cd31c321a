/*
 * Checks the texts and decisions a deploy is built from: argument lists, shell commands, the hook
 * script, plan steps, refusals and reports. No test here runs a command; each calls the rules with
 * plain values and compares what they return. profile_of and host_on give a valid starting point,
 * which the tests then change in a few fields. Error messages are compared word for word, so a new
 * wording in the rules needs the same change here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/deploy/command_lines.h"
#include "services/deploy/hook.h"
#include "services/deploy/plan_builder.h"
#include "services/deploy/profiles.h"
#include "services/deploy/reports.h"
#include "services/deploy/status.h"

namespace korvelt {
namespace {

// The space in the local path is there on purpose: it shows whether a command text quotes the path
// while the argument list keeps it raw.
DeployProfile profile_of(DeploySyncStrategy strategy) {
  DeployProfile profile;
  profile.id = "deploy_1";
  profile.local_path = "/home/me/my site";
  profile.remote_path = "/var/www/site";
  profile.branch = "main";
  profile.sync_strategy = strategy;
  return profile;
}

// The port is a parameter because the ssh command names it only when it is not 22.
Host host_on(std::uint16_t port) {
  Host host;
  host.address = "web1";
  host.username = "deploy";
  host.port = port;
  return host;
}

// An invocation carries the same command twice, as argv with one raw element per word and as one
// text quoted for a shell. The two must not be mixed: quotes inside argv would become part of the
// path.
TEST(DeployCommandLines, ArgumentListsStayListsAndTextsQuoteEveryWord) {
  auto rsync = rsync_invocation(profile_of(DeploySyncStrategy::kRsync), host_on(2222), true);
  ASSERT_TRUE(rsync);
  // The ssh rsync runs never asks a question, whatever the port.
  const std::vector<std::string> tail{"-e", "ssh -o BatchMode=yes -p 2222", "--", "/home/me/my site/",
                                      "deploy@web1:/var/www/site/"};
  // Both folders end in a slash. For rsync, a slash after the source means the contents of the
  // folder and not the folder itself.
  EXPECT_EQ(std::vector<std::string>(rsync->argv.end() - 5, rsync->argv.end()), tail);
  EXPECT_EQ(rsync->argv[4], "--dry-run");
  EXPECT_NE(rsync->command.find("'--exclude=secrets/**' -e 'ssh -o BatchMode=yes -p 2222' -- '/home/me/my site/'"),
            std::string::npos)
      << rsync->command;
  auto on_22 = rsync_invocation(profile_of(DeploySyncStrategy::kRsync), host_on(22), false);
  ASSERT_TRUE(on_22);
  // The fourth element from the end is the word after "-e", as in the tail above. Port 22 is the
  // default, so no "-p" is added.
  EXPECT_EQ(*(on_22->argv.end() - 4), "ssh -o BatchMode=yes");

  DeployProfile push = profile_of(DeploySyncStrategy::kGitPush);
  push.bare_repo_url = "/srv/git/app.git";
  auto git = git_push_invocation(push);
  ASSERT_TRUE(git);
  EXPECT_EQ(git->argv[2], "/home/me/my site");
  // The command that runs spells out refs/heads/, so a tag with the same name cannot be meant. The
  // preview shows the short names instead.
  EXPECT_TRUE(git->command.ends_with("/srv/git/app.git refs/heads/main:refs/heads/main"));
  EXPECT_TRUE(git->preview.ends_with("/srv/git/app.git main:main"));
  // Git would read an address with a leading dash as an option.
  push.bare_repo_url = "-upload-pack=x";
  EXPECT_EQ(git_push_invocation(push).error().message, "bareRepoUrl must not start with '-' or contain a newline.");

  push.bare_repo_url = "/srv/git/app.git";
  // The target revision comes first and the revision expected on the remote second. The second
  // goes into the lease, so git refuses the forced push if main has moved on from it.
  auto rollback = rollback_push_invocation(push, "0123456789abcdef", "fedcba9876543210");
  ASSERT_TRUE(rollback);
  EXPECT_EQ(rollback->argv[5], "--force-with-lease=refs/heads/main:fedcba9876543210");
  EXPECT_EQ(rollback->argv[7], "0123456789abcdef:refs/heads/main");
  // Six hex digits fail as too short. The next text has a "g" in it and fails with the other
  // message.
  EXPECT_EQ(rollback_push_invocation(push, "a1b2c3", "x").error().message,
            "Rollback target revision must be a full or short commit SHA.");
  EXPECT_EQ(rollback_push_invocation(push, "a1b2c3g", "x").error().message, "Rollback target revision must be hex.");

  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
  // added and the text opened again. An empty text becomes a pair of quotes, or the word would
  // vanish from the command.
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote(""), "''");
  // Four given patterns come out as ten, so the resolver adds patterns of its own; the caller's
  // "dist/" stands last.
  EXPECT_EQ(resolve_exclude_patterns({" .env ", "dist/", "  ", "dist/"}).back(), "dist/");
  EXPECT_EQ(resolve_exclude_patterns({" .env ", "dist/", "  ", "dist/"}).size(), 10u);
}

TEST(DeployCommandLines, TheUsersOwnSshKeepsItsWordsAndGainsBatchMode) {
  const struct {
    const char* own;
    const char* expected;
  } cases[] = {
      {"", "ssh -o BatchMode=yes"},
      {"  ", "ssh -o BatchMode=yes"},
      {"ssh -i '/home/me/deploy key'", "ssh -i '/home/me/deploy key' -o BatchMode=yes"},
      {" /opt/bin/ssh -F /etc/deploy.conf\n", "/opt/bin/ssh -F /etc/deploy.conf -o BatchMode=yes"},
  };
  // The user's text is trimmed and its inner quoting left alone, with the option added at the end.
  // Blank text falls back to plain ssh.
  for (const auto& c : cases) EXPECT_EQ(batch_ssh(c.own), c.expected) << c.own;
  auto rsync = rsync_invocation(profile_of(DeploySyncStrategy::kRsync), host_on(2222), false, "ssh -i /k/id");
  ASSERT_TRUE(rsync);
  // The port follows the user's words and the batch option, all still in the single element after
  // "-e".
  EXPECT_EQ(*(rsync->argv.end() - 4), "ssh -i /k/id -o BatchMode=yes -p 2222");
}

TEST(DeployHook, ChecksTheValuesAndInstallsThroughAQuotedHereDocument) {
  const struct {
    const char* why;
    std::string branch;
    std::optional<std::string> build;
    std::optional<std::string> restart;
    // The whole message is compared, which also pins the order of the checks: "echo $(date)" has a
    // closing parenthesis too, but must be reported as a substitution.
    std::string expected;
  } refused[] = {
      {"shell character in branch", "feature#1", std::nullopt, std::nullopt,
       "branch contains characters outside [A-Za-z0-9/._- ]. Refusing to embed it in the hook."},
      {"substitution before paren", "main", "echo $(date)", std::nullopt,
       "remote build command must not contain backticks or command substitution."},
      {"paren in subshell", "main", "make (all)", std::nullopt,
       "remote build command must not contain ')' when embedded inside a subshell."},
      {"carriage return", "main", std::nullopt, "restart\rnow", "restart command must not contain newlines."},
  };
  for (const auto& c : refused) {
    DeployProfile profile = profile_of(DeploySyncStrategy::kGitPush);
    profile.branch = c.branch;
    profile.remote_build_command = c.build;
    profile.restart_command = c.restart;
    auto checked = check_hook_inputs(profile);
    ASSERT_FALSE(checked) << c.why;
    EXPECT_EQ(checked.error().message, c.expected) << c.why;
  }
  // One character over the limit of 256; the message gives the real length.
  EXPECT_EQ(check_hook_token("work tree", std::string(257, 'a')).error().message,
            "work tree is too long (257 chars; max 256)");

  DeployProfile profile = profile_of(DeploySyncStrategy::kGitPush);
  profile.remote_path = "/var/www/my app";
  auto inputs = check_hook_inputs(profile);
  ASSERT_TRUE(inputs);
  const std::string hook = post_receive_hook_script(*inputs);
  // The path is quoted once where the variable is set and the variable is double-quoted where it
  // is used, so a space in it never splits the word.
  EXPECT_NE(hook.find("WORK_TREE='/var/www/my app'\n"), std::string::npos);
  EXPECT_NE(hook.find("git --git-dir=\"$REPO_DIR\" --work-tree=\"$WORK_TREE\" checkout -f \"$BRANCH\""),
            std::string::npos);
  const std::string install = hook_install_command("/srv/a'b.git/hooks/post-receive", hook);
  // The quoted end marker stops the installing shell from expanding $BRANCH and the like, so they
  // reach the hook file as written. The folder is made before cat, because the redirection fails
  // when it is missing.
  EXPECT_TRUE(install.starts_with("umask 022 && mkdir -p \"$(dirname '/srv/a'\\''b.git/hooks/post-receive')\" && cat > "
                                  "'/srv/a'\\''b.git/hooks/post-receive' <<'__KORVELT_HOOK_END__' && chmod 0755"));
  // The end marker has to stand alone on its line, so the script must end in a newline before it.
  EXPECT_TRUE(install.ends_with("done\n__KORVELT_HOOK_END__\n"));
}

TEST(DeployPlanBuilder, StepsFollowTheStrategyAndTheDryRun) {
  DeployProfile profile = profile_of(DeploySyncStrategy::kRsync);
  profile.build_local = true;
  profile.build_command = "npm run build";
  profile.remote_build_command = "npm run build";
  profile.restart_command = "   ";
  profile.health_check_url = " https://site.example/health ";
  auto plan = build_deploy_plan(profile, host_on(22), false);
  ASSERT_TRUE(plan);
  // The restart command is only blanks and gives no step. Local build, transfer, remote build and
  // health check remain.
  ASSERT_EQ(plan->steps.size(), 4u);
  EXPECT_EQ(plan->steps[2].command, "cd '/var/www/site' && npm run build");
  // The blanks around the URL are trimmed before it is quoted.
  EXPECT_EQ(plan->steps[3].command, "curl -fsS --max-time 30 'https://site.example/health'");
  EXPECT_TRUE(plan->has_remote_exec);
  auto dry = build_deploy_plan(profile, host_on(22), true);
  ASSERT_TRUE(dry);
  // The same profile drops from four steps to two in a dry run, the first only reads, and no
  // remote command is left in the plan.
  ASSERT_EQ(dry->steps.size(), 2u);
  EXPECT_EQ(dry->steps[0].risk, DeployStepRisk::kRead);
  EXPECT_FALSE(dry->has_remote_exec);

  // Two dots inside a name are refused like a real parent step.
  profile.remote_path = "/srv/app..old";
  EXPECT_EQ(build_deploy_plan(profile, host_on(22), false).error().message,
            "Remote path must not contain '..' traversal segments.");

  DeployProfile push = profile_of(DeploySyncStrategy::kGitPush);
  push.bare_repo_url = "/srv/git/app.git";
  push.hook_install_path = "/srv/git/app.git/hooks/post-receive";
  auto pushed = build_deploy_plan(push, host_on(22), false);
  ASSERT_TRUE(pushed);
  // The hook is installed before the push, so it is in place when the push arrives. It does not
  // count as remote execution: has_remote_exec stays false.
  ASSERT_EQ(pushed->steps.size(), 2u);
  EXPECT_TRUE(pushed->steps[0].id.starts_with("hook_install_"));
  EXPECT_FALSE(pushed->has_remote_exec);
}

TEST(DeployProfileChecks, RefuseWhatCannotBeStoredSafely) {
  const struct {
    const char* why;
    // A plain function pointer, so the lambdas in the table must capture nothing. Each one spoils
    // an input that is otherwise complete, and the message can then come only from that change.
    void (*change)(DeployProfileInput&);
    std::string expected;
  } cases[] = {
      {"blank name", [](DeployProfileInput& i) { i.name = "  "; }, "Profile name is required."},
      {"branch option", [](DeployProfileInput& i) { i.branch = " -x"; }, "Branch name cannot start with '-'."},
      {"exclude with ;", [](DeployProfileInput& i) { i.exclude_patterns = {"a;b"}; },
       "Exclude patterns contain shell metacharacters that cannot be transferred safely."},
      {"scp-like URL",
       [](DeployProfileInput& i) {
         // The bare repository URL is tried on a git_push profile, the strategy that uses it.
         i.sync_strategy = DeploySyncStrategy::kGitPush;
         i.bare_repo_url = "host:/srv/app.git";
       },
       "Bare repo URL must start with ssh://, file://, or /."},
      {"hook on rsync", [](DeployProfileInput& i) { i.hook_install_path = "/srv/a.git/hooks/post-receive"; },
       "Hook install path only makes sense for git_push profiles."},
      {"quote in URL", [](DeployProfileInput& i) { i.health_check_url = "http://x/'"; },
       "Health check URL contains invalid characters."},
  };
  for (const auto& c : cases) {
    DeployProfileInput input;
    input.name = "site";
    input.host_id = "host1";
    input.local_path = "/src";
    input.remote_path = "/srv";
    input.branch = "main";
    c.change(input);
    // Texts are trimmed before they are judged: " -x" is refused for its dash and a name of two
    // blanks counts as missing.
    auto checked = validate_deploy_profile(input);
    ASSERT_FALSE(checked) << c.why;
    EXPECT_EQ(checked.error().message, c.expected) << c.why;
  }
}

TEST(DeployCommandLines, TheBareRepositoryFolderComesFromItsUrl) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"ssh://git@web1:2222/srv/app.git", "/srv/app.git"},
      {"ssh://web1/~/app.git", "~/app.git"},
      {"git@web1:repos/app.git", "repos/app.git"},
      {"web1:/srv/app.git", "/srv/app.git"},
      {"file:///srv/app.git", "/srv/app.git"},
      {"/srv/app.git", "/srv/app.git"},
      {"./app.git", "./app.git"},
      {"https://git.example/app.git", std::nullopt},
      {"ssh://web1", std::nullopt},
  };
  // User, host and port are dropped and the path is kept. "/~/app.git" also loses its first slash,
  // so that it starts at the home folder. A URL with no path, or with https, gives no folder.
  for (const auto& [url, path] : cases) EXPECT_EQ(bare_repo_path(url), path) << url;
}

TEST(DeployReports, ProbeTakesOnlyCommitIdsAndAuditFencesOutlastTheOutput) {
  // Full ids only, with 40 or 64 hex digits in either case. A greeting printed by the server's
  // login must not pass for a commit.
  EXPECT_TRUE(is_commit_id(std::string(40, 'a')));
  EXPECT_TRUE(is_commit_id(std::string(64, 'F')));
  EXPECT_FALSE(is_commit_id(std::string(39, 'a')));
  EXPECT_FALSE(is_commit_id("Welcome to the server!"));
  EXPECT_EQ(remote_probe_command("/srv/it's"), "git -C '/srv/it'\\''s' rev-parse HEAD 2>/dev/null");
  EXPECT_EQ(deployed_ref_probe_command("/srv/a b.git"),
            "git --git-dir='/srv/a b.git' rev-parse --verify -q refs/deploy/live 2>/dev/null");
  // A tilde inside quotes is not expanded by the shell, so "$HOME" takes its place and only the
  // rest of the path is single-quoted.
  EXPECT_EQ(deployed_ref_probe_command("~/app.git"),
            "git --git-dir=\"$HOME\"/'app.git' rev-parse --verify -q refs/deploy/live 2>/dev/null");

  DeployProfile profile = profile_of(DeploySyncStrategy::kRsync);
  profile.name = "site";
  DeployRun run;
  run.id = "run_1";
  DeployStepResult step;
  step.summary = "Local build (local)";
  step.command = "DB_PASSWORD=x make";
  // The longest run of backticks in this output is four, so its fence needs five; a shorter one
  // would be closed by the output itself. The command has none and keeps the usual three.
  step.stdout = "before\n```\nafter ```` x";
  run.steps.push_back(step);
  const std::string audit = render_deploy_audit_markdown(run, profile);
  EXPECT_NE(audit.find("`````\nbefore\n```\nafter ```` x\n`````\n"), std::string::npos) << audit;
  EXPECT_NE(audit.find("```\nDB_PASSWORD=[REDACTED] make\n```"), std::string::npos) << audit;
  EXPECT_EQ(render_deploy_history_markdown({}, profile), "# Deploy history \u2014 site\n\nNo runs recorded.\n");
  // Skip patterns are file names, not values; values around them are still masked.
  EXPECT_EQ(redact_command_text("rsync --exclude=.env '--exclude=secrets/**' --exclude=token_cache API_TOKEN=x -- a/ b"),
            "rsync --exclude=.env '--exclude=secrets/**' --exclude=token_cache API_TOKEN=[REDACTED] -- a/ b");
  // An assignment is masked wherever it stands in the line, also as an argument of another
  // command.
  EXPECT_EQ(redact_command_text("echo PASSWORD=hunter2"), "echo PASSWORD=[REDACTED]");
  EXPECT_EQ(summarize_diff_for_ai("+++ a\n--- b\n"), "+++ a\n--- b\n(changes present \u2014 bodies omitted from AI context)\n");
}

}  // namespace
}  // namespace korvelt
