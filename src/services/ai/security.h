#pragma once
// The assistant's deterministic checks: proposed commands that look as if they carry a
// secret, world-writable permissions and dependency conflicts in terminal text, the SSH
// configuration hint, and the two store-backed reports of the SSH doctor probe (the
// known-host trust of the focused host and the stored key list). Pure apart from the two
// reports, which read the store; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/ai_run_records.h"
#include "services/ai/context.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

inline constexpr std::string_view kSecretMaterialReason =
    "Command may contain secret material \u2014 edit or copy manually.";

// A command holding a secret shape becomes destructive and gains the reason once.
void flag_secret_commands(std::vector<AiPlan>& plans);

// At most 8 lines, each cut to 160 characters, in byte order without repeats.
std::vector<std::string> find_world_writable_lines(std::string_view text);
std::string summarize_world_writable(const std::vector<std::string>& lines);

std::string ssh_config_audit_text(const AiContext& context);

// At most 20 package names in byte order.
std::vector<std::string> extract_dependency_conflicts(std::string_view text);

Result<std::string> ssh_doctor_report(const db::DbPool& pool, const std::optional<ContextHost>& host);
Result<std::string> audit_public_keys(const db::DbPool& pool);

}  // namespace korvelt::ai
