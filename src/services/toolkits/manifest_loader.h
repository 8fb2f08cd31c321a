#pragma once
// A toolkit folder's manifest.json: read strictly (a repeated member, a wrong type, a
// missing member or anything but white space around the object refuses it), checked,
// and its signature verified against the organization's trusted key. Stateless; any
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/toolkit_records.h"

namespace korvelt {

inline constexpr std::string_view kToolkitSignatureNamespace = "korvelt-toolkit";

// VALIDATION "manifest.json was not found in the toolkit directory." when the file cannot
// be read as UTF-8, "Toolkit manifest.json is invalid." when it does not read as a
// manifest, or the first failure of validate_toolkit_manifest.
Result<ToolkitManifest> read_toolkit_manifest(const std::filesystem::path& folder);

// Required id, name and version; at most 128 snippets and 64 prompts; every snippet with
// a name and a command.
Result<void> validate_toolkit_manifest(const ToolkitManifest& manifest);

// True with no trusted key (blank counts as none). Otherwise true only when the
// manifest's signature, armoured or its bare base64 body, is an SSHSIG signature by that
// key in the toolkit namespace over the manifest's canonical text. Never fails.
bool verify_toolkit_signature(const ToolkitManifest& manifest, const std::optional<std::string>& trusted_key);

}  // namespace korvelt
