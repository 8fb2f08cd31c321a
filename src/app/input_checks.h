#pragma once
// The checks that host, group, snippet and settings input pass through before anything
// touches the database. Each stops at the first failure (VALIDATION) or returns the
// record normalised: texts trimmed, blank optional texts absent, colours upper-cased,
// tag lists cleaned. Pure functions.

#include "app/app_error.h"
#include "records/inventory_inputs.h"

namespace korvelt {

Result<HostInput> validate_host_input(HostInput input);
Result<GroupInput> validate_group_input(GroupInput input);
Result<SnippetInput> validate_snippet_input(SnippetInput input);
Result<SettingsInput> validate_settings(SettingsInput input);

}  // namespace korvelt
