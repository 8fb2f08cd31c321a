#pragma once
// The organization's shared snippets (table enterprise_shared_snippets), apart from the
// user's own snippets: listed by name ignoring ASCII case, created, replaced whole and
// deleted. Tags are kept exactly as received. Safe from any thread; each call borrows
// pooled connections.

#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/organization_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// VALIDATION "Shared snippet name is required." / "Shared snippet command is required."
Result<void> validate_shared_snippet_input(const EnterpriseSharedSnippetInput& input);

// A stored tags text that is not a JSON array of texts reads as no tags.
Result<std::vector<EnterpriseSharedSnippet>> list_shared_snippets(const db::DbPool& pool);
// NOT_FOUND "Shared snippet was not found." unless an id matches byte for byte.
Result<EnterpriseSharedSnippet> get_shared_snippet(const db::DbPool& pool, std::string_view id);
Result<EnterpriseSharedSnippet> create_shared_snippet(const db::DbPool& pool, const EnterpriseSharedSnippetInput& input);
// Replaces name, command, description and tags.
Result<EnterpriseSharedSnippet> update_shared_snippet(const db::DbPool& pool, std::string_view id,
                                                      const EnterpriseSharedSnippetInput& input);
Result<void> delete_shared_snippet(const db::DbPool& pool, std::string_view id);

}  // namespace korvelt
