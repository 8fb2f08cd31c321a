#pragma once
// The organization policy: the one row "default" of enterprise_org, inserted by the
// migration that made the table and only ever read and replaced whole. Every reader (the
// organization page, the toolkit installer, the assistant) reads it afresh here; nothing
// is cached. Safe from any thread; each call borrows pooled connections.

#include "base/app_error.h"
#include "records/organization_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// NOT_FOUND "Organization settings was not found." when the row is missing. A list
// column that is not a JSON array of texts reads as an empty list.
Result<EnterpriseOrg> get_enterprise_org(const db::DbPool& pool);

// Replaces every column (an optional text left out clears it): names and optional texts
// trimmed, blank optional texts stored as NULL, the lists exactly as received. VALIDATION
// "Organization name is required." before anything is written. Returns the row read back.
Result<EnterpriseOrg> update_enterprise_org(const db::DbPool& pool, const EnterpriseOrgInput& input);

}  // namespace korvelt
