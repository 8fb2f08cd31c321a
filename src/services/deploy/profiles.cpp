/*
 * Carries a profile from raw input to a stored row and back. Create and update differ only in the
 * write they pass to save_profile, which validates, opens a transaction, checks the host, writes,
 * commits and then reads the row back with fresh git state. Validation works on its own copy of
 * the input and returns it trimmed, so the returned value is what gets stored, not what the caller
 * sent. Deletes, lists and status refreshes go straight to the pool. The recipes at the end are
 * fixed data and touch no storage.
 */
#include "services/deploy/profiles.h"

#include "base/clock.h"
#include "base/text.h"
#include "records/input_checks.h"
#include "services/deploy/git_local.h"
#include "storage/json_columns.h"
#include "storage/repositories/deploy_profiles_repository.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

// The placeholders are bound by position, in the order create_deploy_profile passes them: 17
// profile values, then the same time for created_at and updated_at. A new row starts as not dirty
// and with an empty status object.
constexpr std::string_view kInsertProfile =
    "INSERT INTO deploy_profiles (id, name, host_id, local_path, remote_path, environment, branch, sync_strategy,\n"
    "  exclude_patterns, build_command, build_local, artifact_path, remote_build_command, restart_command,\n"
    "  bare_repo_url, hook_install_path, health_check_url, last_local_dirty, last_status_json, created_at, updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '{}', ?, ?)";
// created_at and the last_ columns are left out, so an edit keeps them. The id fills the final
// placeholder.
constexpr std::string_view kUpdateProfile =
    "UPDATE deploy_profiles SET name = ?, host_id = ?, local_path = ?, remote_path = ?, environment = ?, branch = ?,\n"
    "  sync_strategy = ?, exclude_patterns = ?, build_command = ?, build_local = ?, artifact_path = ?,\n"
    "  remote_build_command = ?, restart_command = ?, bare_repo_url = ?, hook_install_path = ?,\n"
    "  health_check_url = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kStoreLocal =
    "UPDATE deploy_profiles SET last_local_revision = ?, last_local_branch = ?, last_local_dirty = ?, updated_at = ?\n"
    "  WHERE id = ?";

Result<std::string> require_text_field(std::string_view label, std::string_view text) {
  std::string trimmed = trim_text(text);
  if (trimmed.empty()) return fail(AppError::validation(std::string(label) + " is required."));
  return trimmed;
}

// Expects trimmed optionals, because the tests look at the first and last characters of the text.
// /var/repo/app.git/hooks/post-receive passes; with a space at either end it would not.
Result<void> check_bare_repo_and_hook(const DeployProfileInput& input) {
  if (input.sync_strategy == DeploySyncStrategy::kGitPush && !input.bare_repo_url) {
    return fail(AppError::validation(
        "Git push profiles require a bare repo URL (e.g. ssh://user@host/var/repo/app.git)."));
  }
  if (const auto& url = input.bare_repo_url) {
    if (url->find_first_of("\n;|`") != std::string::npos) {
      return fail(AppError::validation("Bare repo URL contains characters that cannot be safely embedded in a shell command."));
    }
    if (!url->starts_with("ssh://") && !url->starts_with("file://") && !url->starts_with("/")) {
      return fail(AppError::validation("Bare repo URL must start with ssh://, file://, or /."));
    }
  }
  if (const auto& hook = input.hook_install_path) {
    if (!hook->starts_with("/")) return fail(AppError::validation("Hook install path must be an absolute path on the server."));
    if (!hook->ends_with("/hooks/post-receive")) {
      return fail(AppError::validation("Hook install path must end with /hooks/post-receive."));
    }
    // The plan builder does not read the hook path for rsync or SFTP, so there it would be stored
    // and do nothing.
    if (input.sync_strategy != DeploySyncStrategy::kGitPush) {
      return fail(AppError::validation("Hook install path only makes sense for git_push profiles."));
    }
  }
  return {};
}

// Reads twice: the first read supplies the local path for the git refresh, the second returns the
// row with what the refresh stored. A failed refresh is ignored, so a project folder that is not a
// git repository can still be saved. The save is already committed here, so an error from either
// read does not undo it.
Result<DeployProfile> read_back_after_save(const db::DbPool& pool, const std::string& id) {
  auto saved = get_deploy_profile(pool, id);
  if (!saved) return saved;
  (void)refresh_profile_git_status(pool, *saved);
  return get_deploy_profile(pool, id);
}

}  // namespace

// Shared by saving and planning, so both accept the same URLs. The scheme test is case-sensitive
// and runs after the trim; quotes and line breaks inside the text are refused.
Result<std::string> validate_health_check_url(std::string_view url) {
  std::string trimmed = trim_text(url);
  if (trimmed.empty()) return fail(AppError::validation("Health check URL cannot be empty."));
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) {
    return fail(AppError::validation("Health check URL must start with http:// or https://."));
  }
  if (trimmed.find_first_of("\n'\"") != std::string::npos) {
    return fail(AppError::validation("Health check URL contains invalid characters."));
  }
  return trimmed;
}

namespace {

// Sizes are measured on the text as sent, before trimming, so surrounding spaces count. The three
// commands get kBodyTextLimit, the other fields kLineTextLimit.
Result<void> check_profile_sizes(const DeployProfileInput& input) {
  if (auto r = check_text_sizes({{"Profile name", kLineTextLimit, input.name},
                                 {"Host", kLineTextLimit, input.host_id},
                                 {"Local path", kLineTextLimit, input.local_path},
                                 {"Remote path", kLineTextLimit, input.remote_path},
                                 {"Branch", kLineTextLimit, input.branch},
                                 {"Artifact path", kLineTextLimit, optional_text(input.artifact_path)},
                                 {"Bare repository URL", kLineTextLimit, optional_text(input.bare_repo_url)},
                                 {"Hook install path", kLineTextLimit, optional_text(input.hook_install_path)},
                                 {"Health check URL", kLineTextLimit, optional_text(input.health_check_url)},
                                 {"Build command", kBodyTextLimit, optional_text(input.build_command)},
                                 {"Remote build command", kBodyTextLimit, optional_text(input.remote_build_command)},
                                 {"Restart command", kBodyTextLimit, optional_text(input.restart_command)}});
      !r) {
    return r;
  }
  return check_text_sizes("Exclude pattern", kLineTextLimit, input.exclude_patterns);
}

}  // namespace

Result<DeployProfileInput> validate_deploy_profile(DeployProfileInput input) {
  if (auto sizes = check_profile_sizes(input); !sizes) return fail(std::move(sizes.error()));
  // Pointers into the by-value input let one loop trim each field in place and name it in the
  // error. The table's order decides which missing field is reported first.
  const std::pair<std::string_view, std::string*> required[] = {{"Profile name", &input.name},
                                                                {"Host", &input.host_id},
                                                                {"Local path", &input.local_path},
                                                                {"Remote path", &input.remote_path},
                                                                {"Branch", &input.branch}};
  for (const auto& [label, field] : required) {
    auto trimmed = require_text_field(label, *field);
    if (!trimmed) return fail(std::move(trimmed.error()));
    *field = std::move(*trimmed);
  }
  // Git would take a name such as --force for an option. The name is trimmed by now, so leading
  // spaces cannot hide the dash.
  if (input.branch.starts_with("-")) return fail(AppError::validation("Branch name cannot start with '-'."));
  for (auto* optional : {&input.build_command, &input.artifact_path, &input.remote_build_command,
                         &input.restart_command, &input.bare_repo_url, &input.hook_install_path,
                         &input.health_check_url}) {
    *optional = trim_optional_text(std::move(*optional));
  }
  if (has_shell_control_chars(input.exclude_patterns)) {
    return fail(AppError::validation("Exclude patterns contain shell metacharacters that cannot be transferred safely."));
  }
  // This test and the next tie the build fields together: with buildLocal on, a command is
  // required; with it off, an artifact path is refused, as there is no build to produce it. A
  // command with buildLocal off is accepted, and the plan builder adds no local build for it.
  if (input.build_local && !input.build_command) {
    return fail(AppError::validation("buildLocal needs a buildCommand to know what to run locally."));
  }
  if (!input.build_local && input.artifact_path) {
    return fail(AppError::validation("artifactPath only makes sense when buildLocal is enabled."));
  }
  if (auto checked = check_bare_repo_and_hook(input); !checked) return fail(std::move(checked.error()));
  if (input.health_check_url) {
    auto url = validate_health_check_url(*input.health_check_url);
    if (!url) return fail(std::move(url.error()));
  }
  return input;
}

Result<std::vector<DeployProfile>> list_deploy_profiles(const db::DbPool& pool) {
  // Latest change first, then by name without regard to ASCII case. A git status refresh also sets
  // updated_at, so it moves a profile up the list as an edit does.
  const std::string sql = "SELECT " + std::string(kDeployProfileColumns) +
                          " FROM deploy_profiles ORDER BY updated_at DESC, name COLLATE NOCASE ASC";
  auto rows = from_db(pool.fetch_all(sql, decode_deploy_profile_row));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<DeployProfile> out;
  for (auto& row : *rows) {
    auto profile = deploy_profile_from_row(std::move(row));
    // One row that cannot be turned into a profile fails the whole call; no partial list is
    // returned.
    if (!profile) return fail(std::move(profile.error()));
    out.push_back(std::move(*profile));
  }
  return out;
}

// The checks, the host check and one write in a transaction, then the read-back.
template <typename Write>
Result<DeployProfile> save_profile(const db::DbPool& pool, DeployProfileInput input, Write write) {
  auto clean = validate_deploy_profile(std::move(input));
  if (!clean) return fail(std::move(clean.error()));
  // The host check and the write belong to one transaction, so both work on the same state of the
  // database.
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  if (auto host = ensure_profile_host_exists(*transaction, clean->host_id); !host) return fail(std::move(host.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // write gets the transaction's own connection; going through the pool would put the statement
  // outside the transaction.
  auto id = write(transaction->connection(), *clean, *now);
  if (!id) return fail(std::move(id.error()));
  if (auto committed = commit(*transaction); !committed) return fail(std::move(committed.error()));
  // Has to follow the commit: the read-back goes through the pool, where another connection would
  // not see an uncommitted row.
  return read_back_after_save(pool, *id);
}

Result<DeployProfile> create_deploy_profile(const db::DbPool& pool, DeployProfileInput input) {
  return save_profile(pool, std::move(input),
                      [](db::Connection& connection, const DeployProfileInput& c, std::int64_t now) -> Result<std::string> {
                        std::string id = new_prefixed_id("deploy");
                        auto inserted = from_db(connection.execute(
                            kInsertProfile, id, c.name, c.host_id, c.local_path, c.remote_path, enum_name(c.environment),
                            c.branch, enum_name(c.sync_strategy), write_text_list(c.exclude_patterns), c.build_command,
                            c.build_local, c.artifact_path, c.remote_build_command, c.restart_command, c.bare_repo_url,
                            c.hook_install_path, c.health_check_url, now, now));
                        if (!inserted) return fail(std::move(inserted.error()));
                        return id;
                      });
}

Result<DeployProfile> update_deploy_profile(const db::DbPool& pool, const std::string& id, DeployProfileInput input) {
  // The lambda captures id by reference, which holds because save_profile calls it before
  // returning.
  return save_profile(pool, std::move(input),
                      [&id](db::Connection& connection, const DeployProfileInput& c, std::int64_t now) -> Result<std::string> {
                        auto changed = from_db(connection.execute(
                            kUpdateProfile, c.name, c.host_id, c.local_path, c.remote_path, enum_name(c.environment),
                            c.branch, enum_name(c.sync_strategy), write_text_list(c.exclude_patterns), c.build_command,
                            c.build_local, c.artifact_path, c.remote_build_command, c.restart_command, c.bare_repo_url,
                            c.hook_install_path, c.health_check_url, now, id));
                        if (!changed) return fail(std::move(changed.error()));
                        // SQLite counts matched rows even when the values stay the same, so 0
                        // means the id is unknown, not that nothing differed. Returning here skips
                        // the commit.
                        if (*changed == 0) return fail(AppError::not_found("Deploy profile"));
                        return id;
                      });
}

Result<void> delete_deploy_profile(const db::DbPool& pool, const std::string& id) {
  auto deleted = from_db(pool.execute("DELETE FROM deploy_profiles WHERE id = ?", id));
  if (!deleted) return fail(std::move(deleted.error()));
  if (*deleted == 0) return fail(AppError::not_found("Deploy profile"));
  return {};
}

Result<void> store_local_status(const db::DbPool& pool, const std::string& id, const DeployGitStatus& status,
                                std::int64_t now) {
  // An id that matches no row is not an error here, unlike in update_deploy_profile, so a profile
  // deleted during a refresh passes quietly.
  auto updated = from_db(pool.execute(kStoreLocal, status.revision, status.branch, status.dirty, now, id));
  if (!updated) return fail(std::move(updated.error()));
  return {};
}

Result<void> refresh_profile_git_status(const db::DbPool& pool, const DeployProfile& profile) {
  // Git is read before anything is written, so when it fails the last stored status stays.
  auto status = read_local_git_status(profile.local_path);
  if (!status) return fail(std::move(status.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  return store_local_status(pool, profile.id, *status, *now);
}

std::vector<DeployRecipe> deploy_templates() {
  using E = DeployEnvironment;
  constexpr auto kRsync = DeploySyncStrategy::kRsync;
  // Each recipe leaves out .git/ and .env, so neither the repository nor the local settings are
  // sent. The Python recipe spells out its own list because it has .venv/ and not node_modules/ to
  // skip.
  const std::vector<std::string> base{".git/", ".env", "node_modules/"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> out = base;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  // The fields are filled by position, so a DeployRecipe field added in the middle shifts what
  // follows. The two recipes that build locally name both a command and dist/; the other three
  // leave both unset, as validate_deploy_profile refuses an artifact path without a local build.
  return {
      {"static-site", "Static site \u2192 Nginx",
       "Build a static site locally, rsync the `dist/` folder to Nginx, then reload Nginx.", E::kProduction, kRsync,
       true, "npm run build", "dist/", std::nullopt, "sudo systemctl reload nginx", base},
      {"node-artifacts-only", "Node artifacts \u2192 systemd",
       "Build locally, rsync only `dist/` to the server, then restart the systemd service.", E::kProduction, kRsync,
       true, "npm run build", "dist/", "npm ci --omit=dev", "sudo systemctl restart my-app", with({"src/", "tests/"})},
      {"docker-compose", "Docker Compose pull & up",
       "rsync the compose file (no build artifacts), then `docker compose pull && up -d` on the server.", E::kStaging,
       kRsync, false, std::nullopt, std::nullopt, std::nullopt, "docker compose pull && docker compose up -d",
       with({"src/", "tests/"})},
      {"pm2-restart", "PM2 restart",
       "rsync the project (excluding logs and node_modules), then `pm2 reload <app>` on the server.", E::kStaging,
       kRsync, false, std::nullopt, std::nullopt, "npm ci --omit=dev", "pm2 reload ecosystem.config.js --env production",
       with({"logs/", "*.log"})},
      {"python-venv-gunicorn", "Python venv + gunicorn",
       "rsync the project, rebuild the venv on the server, then restart gunicorn via systemd.", E::kProduction, kRsync,
       false, std::nullopt, std::nullopt, "python3 -m venv .venv && .venv/bin/pip install -r requirements.txt",
       "sudo systemctl restart gunicorn", {".git/", ".env", ".venv/", "__pycache__/", "*.pyc", "tests/"}},
  };
}

}  // namespace korvelt
