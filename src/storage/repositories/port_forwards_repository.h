#pragma once
// Port-forward rules of saved hosts: checked, listed (all, or one host's by label without
// regard to case), read by id, created, updated and deleted. Texts are stored trimmed; a
// stored row with an unknown kind or a port outside 0..65535 fails the read (and a list
// fails whole). Safe from any thread; each call borrows pooled connections.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/port_forward_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// A port_forwards row as read, by column name.
struct PortForwardRow {
  std::string id;
  std::string host_id;
  std::string label;
  std::string kind;
  std::string bind_host;
  std::int64_t bind_port = 0;
  std::optional<std::string> target_host;
  std::optional<std::int64_t> target_port;
  std::int64_t enabled = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

db::DbResult<PortForwardRow> decode_port_forward_row(db::RowReader& row);
// VALIDATION for an unknown kind word, DATABASE for a port outside 0..65535.
Result<PortForwardRule> port_forward_from_row(PortForwardRow row);
// Exact, case-sensitive; VALIDATION "Port forward kind must be local, remote, or dynamic.".
Result<PortForwardKind> parse_port_forward_kind(std::string_view text);
// "pf-" + a random UUID.
std::string new_port_forward_id();

// The first failed check, as VALIDATION; nothing is touched.
Result<void> validate_port_forward_input(const PortForwardInput& input);
// NOT_FOUND "Host was not found."; the id is looked up exactly as given.
Result<void> ensure_forward_host_exists(const db::DbPool& pool, std::string_view host_id);

// Every rule of every host, by host id and then label.
Result<std::vector<PortForwardRule>> list_port_forwards(const db::DbPool& pool);
Result<std::vector<PortForwardRule>> list_port_forwards_for_host(const db::DbPool& pool, std::string_view host_id);
Result<std::vector<PortForwardRule>> list_enabled_port_forwards(const db::DbPool& pool, std::string_view host_id);
// NOT_FOUND "Port forward was not found.".
Result<PortForwardRule> get_port_forward(const db::DbPool& pool, std::string_view id);
// Checks, then the host, then the clock; the stored rule is read back.
Result<PortForwardRule> create_port_forward(const db::DbPool& pool, const PortForwardInput& input);
// The same order of checks; id and created_at never change.
Result<PortForwardRule> update_port_forward(const db::DbPool& pool, std::string_view id,
                                            const PortForwardInput& input);
Result<void> delete_port_forward(const db::DbPool& pool, std::string_view id);

}  // namespace korvelt
