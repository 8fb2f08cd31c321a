/*
 * Reads a toolkit's manifest from its folder, checks its contents, and separately decides whether
 * its signature matches a trusted key. Reading runs the validation itself but not the signature
 * check, which a caller has to request with the manifest it got back.
 */
#include "services/toolkits/manifest_loader.h"

#include "base/text.h"
#include "base/utf8.h"
#include "base/whole_file.h"
#include "records/toolkit_record_json.h"
#include "services/keys/ssh_signature_check.h"
#include "services/toolkits/sshsig.h"

namespace korvelt {

namespace {

constexpr std::size_t kMaxSnippets = 128;
constexpr std::size_t kMaxPrompts = 64;

bool is_blank(std::string_view text) { return trim_text(text).empty(); }

// Expects trimmed text, because the armour reader wants the begin marker at the very first
// character.
std::optional<SshSig> read_signature_text(const std::string& signature) {
  auto blob = read_sshsig_armor(signature);
  // The member may hold the armoured block or only its base64 body.
  if (!blob) blob = read_sshsig_armor("-----BEGIN SSH SIGNATURE-----\n" + signature + "\n-----END SSH SIGNATURE-----\n");
  if (!blob) return std::nullopt;
  return decode_sshsig(*blob);
}

}  // namespace

Result<ToolkitManifest> read_toolkit_manifest(const std::filesystem::path& folder) {
  const auto text = read_whole_file(folder / "manifest.json");
  if (!text || !is_valid_utf8(*text)) {
    return fail(AppError::validation("manifest.json was not found in the toolkit directory."));
  }
  auto manifest = read_toolkit_manifest_json(*text);
  if (!manifest) return fail(AppError::validation("Toolkit manifest.json is invalid."));
  // Runs before the manifest is handed out, so a successful read already meets the limits below.
  if (auto valid = validate_toolkit_manifest(*manifest); !valid) return fail(std::move(valid.error()));
  return std::move(*manifest);
}

Result<void> validate_toolkit_manifest(const ToolkitManifest& manifest) {
  // Checks stop at the first failure, so their order decides which message is given when several
  // things are wrong.
  if (is_blank(manifest.id)) return fail(AppError::required("Toolkit id"));
  if (is_blank(manifest.name)) return fail(AppError::required("Toolkit name"));
  if (is_blank(manifest.version)) return fail(AppError::required("Toolkit version"));
  const auto& contributes = manifest.contributes;
  // The limit is inclusive: 128 snippets pass and 129 are refused, before the loop below looks at
  // any of them.
  if (contributes.snippets.size() > kMaxSnippets) {
    return fail(AppError::validation("Toolkit may include at most 128 snippets."));
  }
  if (contributes.prompts.size() > kMaxPrompts) {
    return fail(AppError::validation("Toolkit may include at most 64 prompts."));
  }
  for (const auto& snippet : contributes.snippets) {
    if (is_blank(snippet.name) || is_blank(snippet.command)) {
      return fail(AppError::validation("Each toolkit snippet needs a name and command."));
    }
  }
  return {};
}

bool verify_toolkit_signature(const ToolkitManifest& manifest, const std::optional<std::string>& trusted_key) {
  // Without a trusted key nothing is examined, so true does not show that the manifest carries a
  // signature. Once a key is set, a missing or unreadable signature gives false, as does a key
  // that cannot be read.
  if (!trusted_key || is_blank(*trusted_key)) return true;
  if (!manifest.signature || is_blank(*manifest.signature)) return false;
  const auto key = read_openssh_public_key(trim_text(*trusted_key));
  if (!key) return false;
  const auto signature = read_signature_text(trim_text(*manifest.signature));
  if (!signature) return false;
  // The signed text is rebuilt from the parsed manifest rather than taken from the file's bytes,
  // so it depends on how toolkit_manifest_signed_text writes the fields.
  return verify_sshsig(*signature, *key, kToolkitSignatureNamespace, toolkit_manifest_signed_text(manifest));
}

}  // namespace korvelt
