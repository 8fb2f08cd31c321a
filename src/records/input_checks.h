#pragma once
// The checks that host, group, snippet and settings input pass through before anything
// touches the database. Each stops at the first failure (VALIDATION) or returns the
// record normalised: texts trimmed, blank optional texts absent, colours upper-cased,
// tag lists cleaned. Pure functions.

#include "base/app_error.h"
#include "records/inventory_inputs.h"

namespace korvelt {

Result<HostInput> validate_host_input(HostInput input);
// Refuses an address or user name holding a C0 control character: the network layer
// would stop at a NUL while trust is keyed on the whole text.
Result<void> check_connect_target(std::string_view address, std::string_view username);
Result<GroupInput> validate_group_input(GroupInput input);
Result<SnippetInput> validate_snippet_input(SnippetInput input);
Result<SettingsInput> validate_settings(SettingsInput input);

// An environment variable name a child process can be given: [A-Za-z_][A-Za-z0-9_]*.
// Anything else ("=", a blank, a NUL) would set another variable or none.
Result<void> check_environment_name(std::string_view name);

}  // namespace korvelt
