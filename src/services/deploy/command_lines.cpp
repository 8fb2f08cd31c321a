/*
 * Turns a deploy profile and a host into argument lists for rsync and git, plus the texts shown
 * for them. A builder checks its input or resolves the source folder first, fills argv, then
 * derives command from argv with shell_words; most previews are worded separately and are for
 * reading only. Quoting affects just the shown text, since argv holds raw words. The trailing and
 * leading slashes set by the path helpers change what rsync copies and where, so builders use
 * those helpers instead of the raw profile paths.
 */
#include "services/deploy/command_lines.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "services/deploy/hook.h"

namespace korvelt {

namespace {

// Characters a POSIX shell leaves alone in an argument. Anything else, such as a space, "$", "*",
// "~" or a non-ASCII byte, makes shell_word quote the whole word.
bool safe_shell_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == ':' || c == '@' || c == '=' || c == '-';
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// " srv/app " becomes "/srv/app/", and a blank path becomes "/". The leading slash must be added
// first: it makes the string non-empty, which back() needs.
std::string remote_folder(std::string_view remote_path) {
  std::string folder = trim_text(remote_path);
  if (folder.empty() || folder.front() != '/') folder.insert(folder.begin(), '/');
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

// The order matters: the URL must be present before it is read and non-empty before front() is
// called. A URL that starts with "-" would be taken by git as an option, because the push
// arguments have no "--" before it.
Result<void> check_push_target(const DeployProfile& profile) {
  if (!profile.bare_repo_url) return fail(AppError::validation("git push profiles need a bareRepoUrl."));
  const std::string& url = *profile.bare_repo_url;
  if (url.empty()) return fail(AppError::validation("bareRepoUrl cannot be empty."));
  if (profile.branch.empty()) return fail(AppError::validation("Branch cannot be empty."));
  if (url.find('\n') != std::string::npos || url.front() == '-') {
    return fail(AppError::validation("bareRepoUrl must not start with '-' or contain a newline."));
  }
  return {};
}

}  // namespace

// Appends to out without clearing it. A single-quoted shell string has no escape, so a quote
// inside has to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
void shell_quote_into(std::string_view text, std::string& out) {
  out.push_back('\'');
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
}

std::string shell_quote(std::string_view text) {
  std::string out;
  shell_quote_into(text, out);
  return out;
}

std::string shell_word(std::string_view text) {
  // Without the pair of quotes an empty argument would vanish from the command text and the later
  // words would move up.
  if (text.empty()) return "''";
  for (const char c : text) {
    if (!safe_shell_char(c)) return shell_quote(text);
  }
  return std::string(text);
}

std::string shell_words(const std::vector<std::string>& argv) {
  std::vector<std::string> words;
  for (const auto& arg : argv) words.push_back(shell_word(arg));
  return join(words, " ");
}

// In rsync, a pattern without an inner slash matches at any depth, so "id_rsa" also covers
// "config/id_rsa". The slash at the end of ".git/" limits that pattern to directories.
std::vector<std::string> default_exclude_patterns() {
  // A repository's history does not belong on a server: every sync leaves .git folders home.
  return {".git/", ".env", ".env.*", "*.pem", "*.key", "*.p12", "id_rsa", "id_ed25519", "secrets/**"};
}

// A profile can add patterns but cannot remove a default. The search covers what was already
// added, so the own list " .env ", "dist/", "dist/" adds "dist/" once.
std::vector<std::string> resolve_exclude_patterns(const std::vector<std::string>& own) {
  std::vector<std::string> out = default_exclude_patterns();
  for (const auto& pattern : own) {
    std::string trimmed = trim_text(pattern);
    if (trimmed.empty() || std::find(out.begin(), out.end(), trimmed) != out.end()) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

Result<std::filesystem::path> sync_source_dir(const DeployProfile& profile) {
  std::filesystem::path folder = profile.local_path;
  // The artifact path counts only when the profile builds locally; otherwise the whole local
  // folder is sent.
  if (profile.build_local && profile.artifact_path) {
    std::string artifact = trim_text(*profile.artifact_path);
    // Joining a path with an absolute one discards the left side, so leading slashes are removed:
    // "/home/app" with "/dist" gives "/home/app/dist/". A path that is blank or only slashes
    // leaves nothing to send and is refused.
    const auto first = artifact.find_first_not_of('/');
    if (first == std::string::npos) return fail(AppError::validation("artifactPath cannot be empty."));
    folder = folder / artifact.substr(first);
  }
  std::string text = folder.string();
  // With the slash at the end rsync copies what is in the folder; without it rsync would create
  // the folder itself inside the target.
  if (text.empty() || text.back() != '/') text.push_back('/');
  return std::filesystem::path(text);
}

// "ssh -i key" gives "ssh -i key -o BatchMode=yes". Further options can be appended to the result,
// as rsync_invocation does with the port.
std::string batch_ssh(std::string_view own) {
  const std::string command = trim_text(own);
  return (command.empty() ? std::string("ssh") : command) + " -o BatchMode=yes";
}

std::string own_rsync_shell() {
  // getenv returns null for an unset variable, and a string must not be built from null. The copy
  // also keeps the value if the environment changes later.
  const char* value = std::getenv("RSYNC_RSH");
  return value != nullptr ? std::string(value) : std::string();
}

Result<CommandLine> rsync_invocation(const DeployProfile& profile, const Host& host, bool dry_run,
                                     std::string_view own_ssh) {
  const std::string target = host.username + "@" + host.address + ":" + remote_folder(profile.remote_path);
  auto source = sync_source_dir(profile);
  if (!source) return fail(std::move(source.error()));
  const auto excludes = resolve_exclude_patterns(profile.exclude_patterns);
  CommandLine line;
  line.argv = {"rsync", "-a", "-i", "-z"};
  if (dry_run) line.argv.push_back("--dry-run");
  // Taken before the excludes and the ssh command are added, so the preview shows only the short
  // flags, such as "-a -i -z --dry-run".
  std::string flags = join(std::vector<std::string>(line.argv.begin() + 1, line.argv.end()), " ");
  for (const auto& pattern : excludes) line.argv.push_back("--exclude=" + pattern);
  line.argv.push_back("-e");
  // The remote shell is one argument, which rsync splits by itself. For port 22 no -p is passed,
  // which leaves the port to the ssh configuration; port 2222 adds " -p 2222".
  line.argv.push_back(batch_ssh(own_ssh) + (host.port != 22 ? " -p " + std::to_string(host.port) : ""));
  // Ends the options, so a source path that begins with "-" is still read as a path.
  line.argv.push_back("--");
  line.argv.push_back(source->string());
  line.argv.push_back(target);
  line.command = shell_words(line.argv);
  // The opening and closing quotes around the joined patterns rely on a non-empty list, which the
  // defaults guarantee.
  line.preview = "rsync " + flags + " --exclude='" + join(excludes, "' --exclude='") + "' -- " + source->string() +
                 " \u2192 " + target;
  return line;
}

// Text only, nothing is run from it. Backslashes are turned into slashes for display, and the
// remote path is shown as the profile holds it.
Result<std::string> sftp_upload_text(const DeployProfile& profile, const Host& host) {
  auto source_dir = sync_source_dir(profile);
  if (!source_dir) return fail(std::move(source_dir.error()));
  std::string source = source_dir->string();
  std::replace(source.begin(), source.end(), '\\', '/');
  return "sftp upload from " + source + " to " + host.username + "@" + host.address + ":" + profile.remote_path;
}

Result<CommandLine> git_push_invocation(const DeployProfile& profile) {
  if (auto checked = check_push_target(profile); !checked) return fail(std::move(checked.error()));
  const std::string& url = *profile.bare_repo_url;
  CommandLine line;
  // Full ref names on both sides keep a tag with the same name from being pushed instead: "main"
  // becomes refs/heads/main:refs/heads/main. There is no leading "+", so git refuses a push that
  // is not a fast-forward. --no-verify skips the local pre-push hook, and --follow-tags also sends
  // annotated tags that the pushed commits reach.
  line.argv = {"git", "-C", profile.local_path, "push", "--no-verify", "--follow-tags", url,
               "refs/heads/" + profile.branch + ":refs/heads/" + profile.branch};
  line.command = shell_words(line.argv);
  line.preview = "git -C " + profile.local_path + " push --no-verify --follow-tags " + url + " " + profile.branch +
                 ":" + profile.branch;
  return line;
}

Result<CommandLine> rollback_push_invocation(const DeployProfile& profile, std::string_view revision,
                                             std::string_view expected_live) {
  if (!profile.bare_repo_url) return fail(AppError::validation("git push profiles need a bareRepoUrl."));
  if (revision.size() < 7) {
    return fail(AppError::validation("Rollback target revision must be a full or short commit SHA."));
  }
  // Only hex digits pass, so names such as "HEAD~1" or a branch are refused, and the text cannot
  // bring a colon or an option into the refspec below.
  if (revision.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return fail(AppError::validation("Rollback target revision must be hex."));
  }
  const std::string ref = "refs/heads/" + profile.branch;
  const std::string& url = *profile.bare_repo_url;
  CommandLine line;
  // A bare --force-with-lease has no remote-tracking ref to compare with when pushing
  // to a URL and always refuses; the lease names the revision we know is live.
  const std::string lease = "--force-with-lease=" + ref + ":" + std::string(expected_live);
  line.argv = {"git", "-C", profile.local_path, "push", "--no-verify", lease, url, std::string(revision) + ":" + ref};
  line.command = shell_words(line.argv);
  line.preview = "git -C " + profile.local_path + " push " + lease + " " + url + " " + std::string(revision) + ":" + ref;
  return line;
}

// git ls-remote succeeds with empty output when the ref does not exist, so a caller must read that
// as nothing recorded, not as a failure.
Result<CommandLine> deployed_ref_query(const DeployProfile& profile) {
  if (auto checked = check_push_target(profile); !checked) return fail(std::move(checked.error()));
  CommandLine line;
  line.argv = {"git", "-C", profile.local_path, "ls-remote", *profile.bare_repo_url, std::string(kDeployedRef)};
  line.command = shell_words(line.argv);
  line.preview = line.command;
  return line;
}

std::optional<std::string> bare_repo_path(std::string_view url) {
  std::string_view path;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = url.substr(0, scheme);
    if (name != "ssh" && name != "git+ssh" && name != "ssh+git" && name != "file") return std::nullopt;
    const std::string_view rest = url.substr(scheme + 3);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    path = rest.substr(slash);
    // A home path in an ssh URL carries a slash that is not part of it: "/~/a.git" becomes
    // "~/a.git".
    if (path.starts_with("/~")) path.remove_prefix(1);
  } else if (const auto colon = url.find(':'); colon != std::string_view::npos && colon < url.find('/')) {
    path = url.substr(colon + 1);
  } else {
    path = url;
  }
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

}  // namespace korvelt
