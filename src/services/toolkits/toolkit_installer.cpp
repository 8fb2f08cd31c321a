/*
 * Installs a toolkit folder by reading its manifest, running a chain of checks, and writing
 * snippets and install row together at the end. Directory, duplicate, permission and signature
 * tests come first, so a toolkit they refuse has written nothing. The signature status they
 * produce is stored with the row. Unloading works from that row: it supplies the ids of the
 * snippets to delete. Prompts are not copied at install; they are read from the installed toolkits
 * each time the entries are listed.
 */
#include "services/toolkits/toolkit_installer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/text.h"
#include "services/toolkits/manifest_loader.h"
#include "storage/repositories/enterprise_org_repository.h"
#include "storage/repositories/repository_common.h"
#include "storage/repositories/snippets_repository.h"
#include "storage/repositories/toolkit_installs_repository.h"

namespace korvelt {

namespace {

// Shared by the early test in install_toolkit_from_dir and the repeated one in write_install, so
// both report a duplicate in the same words.
AppError already_installed() {
  return AppError::validation("This toolkit is already installed. Unload it first to reload.");
}

// Missing text and text that trims to nothing count alike, so a signature field holding just
// spaces is treated as unsigned.
bool is_blank(const std::optional<std::string>& text) { return !text || trim_text(*text).empty(); }

// Refuses contributions that lack their permission. The reverse passes: a permission with nothing
// contributed under it is no error.
Result<void> check_permissions(const ToolkitManifest& manifest) {
  if (!manifest.contributes.snippets.empty() && !manifest.permissions.snippets) {
    return fail(AppError::validation("Toolkit declares snippets but lacks snippets permission."));
  }
  if (!manifest.contributes.prompts.empty() && !manifest.permissions.prompts) {
    return fail(AppError::validation("Toolkit declares prompts but lacks prompts permission."));
  }
  return {};
}

// What the organization's signing policy makes of the manifest's signature.
Result<ToolkitSignatureStatus> check_signing_policy(const db::DbPool& pool, const ToolkitManifest& manifest) {
  auto org = get_enterprise_org(pool);
  if (!org) return fail(std::move(org.error()));
  const auto& key = org->trusted_toolkit_public_key;
  const bool key_set = !is_blank(key);
  if (is_blank(manifest.signature)) {
    if (key_set) return fail(AppError::validation("Organization policy requires signed toolkits."));
    return ToolkitSignatureStatus::kUnsigned;
  }
  if (!key_set) return ToolkitSignatureStatus::kPresentUnverified;
  // Reached with both a signature and a key present; the cases where either is blank were settled
  // above.
  if (!verify_toolkit_signature(manifest, key)) {
    return fail(AppError::validation(
        "Toolkit signature could not be verified. Remove the signature field or use a trusted signed build."));
  }
  return ToolkitSignatureStatus::kVerified;
}

Result<std::vector<std::string>> create_toolkit_snippets(db::Connection& connection, const ToolkitManifest& manifest) {
  std::vector<std::string> ids;
  if (!manifest.permissions.snippets) return ids;
  for (const auto& snippet : manifest.contributes.snippets) {
    SnippetInput input{snippet.name, snippet.command, snippet.description, snippet.tags};
    // The tag goes on the copy in `input`, not on the manifest. A manifest id of "demo" adds
    // "toolkit:demo" after the snippet's own tags.
    input.tags.push_back("toolkit:" + manifest.id);
    // Runs on the caller's connection so that the snippet belongs to the open transaction. If the
    // third snippet fails, the first two are not committed either.
    auto created = create_snippet_on(connection, std::move(input));
    if (!created) return fail(std::move(created.error()));
    ids.push_back(std::move(created->id));
  }
  return ids;
}

// The snippets and the install row in one transaction. The duplicate test is repeated
// under the write lock, so two installs of one manifest cannot both land.
Result<std::string> write_install(const db::DbPool& pool, const ToolkitManifest& manifest,
                                  std::string_view source_path, ToolkitSignatureStatus status) {
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  auto& connection = transaction->connection();
  auto installed = toolkit_manifest_installed(connection, manifest.id);
  if (!installed) return fail(std::move(installed.error()));
  if (*installed) return fail(already_installed());
  auto snippet_ids = create_toolkit_snippets(connection, manifest);
  if (!snippet_ids) return fail(std::move(snippet_ids.error()));
  // Comes after the snippets because the row records their ids, which unload_toolkit needs later
  // to find them.
  auto id = insert_installed_toolkit(connection, {manifest, source_path, *snippet_ids, status});
  if (!id) return id;
  if (auto committed = commit(*transaction); !committed) return fail(std::move(committed.error()));
  return id;
}

}  // namespace

Result<InstalledToolkit> install_toolkit_from_dir(const db::DbPool& pool, std::string_view source_path) {
  const std::string folder = trim_text(source_path);
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // path gets the same answer as a missing one.
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(AppError::validation("Toolkit directory does not exist."));
  }
  auto manifest = read_toolkit_manifest(folder);
  if (!manifest) return fail(std::move(manifest.error()));
  // An early answer for the common duplicate, given before the policy check and without a write
  // transaction.
  auto installed = list_installed_toolkits(pool);
  if (!installed) return fail(std::move(installed.error()));
  if (std::ranges::find(*installed, manifest->id, &InstalledToolkit::manifest_id) != installed->end()) {
    return fail(already_installed());
  }
  if (auto allowed = check_permissions(*manifest); !allowed) return fail(std::move(allowed.error()));
  auto status = check_signing_policy(pool, *manifest);
  if (!status) return fail(std::move(status.error()));
  auto id = write_install(pool, *manifest, folder, *status);
  if (!id) return fail(std::move(id.error()));
  return get_installed_toolkit(pool, *id);
}

Result<void> unload_toolkit(const db::DbPool& pool, std::string_view id) {
  // Read before the delete, since the snippet ids are taken from this record. If the read fails,
  // nothing has been deleted.
  auto toolkit = get_installed_toolkit(pool, id);
  if (!toolkit) return fail(std::move(toolkit.error()));
  if (auto deleted = delete_installed_toolkit(pool, id); !deleted) return deleted;
  for (const auto& snippet_id : toolkit->snippet_ids) {
    (void)delete_snippet(pool, snippet_id);  // gone already or not: the unload goes on
  }
  return {};
}

Result<std::vector<ToolkitPromptEntry>> list_toolkit_prompt_entries(const db::DbPool& pool) {
  auto toolkits = list_installed_toolkits(pool);
  if (!toolkits) return fail(std::move(toolkits.error()));
  std::vector<ToolkitPromptEntry> entries;
  for (const auto& toolkit : *toolkits) {
    if (!toolkit.enabled || !toolkit.permissions.prompts) continue;
    for (const auto& prompt : toolkit.contributes.prompts) {
      // Carries the manifest id, not the install id that unload_toolkit takes.
      entries.push_back({toolkit.manifest_id, prompt.id, prompt.label, prompt.text});
    }
  }
  return entries;
}

}  // namespace korvelt
