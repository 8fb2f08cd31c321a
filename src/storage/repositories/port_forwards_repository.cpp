/*
 * Stores port forward rules and converts between their rows and PortForwardRule. Writes go through
 * validation, a host lookup, the clock and trimming in that order, and then read the rule back by
 * id. Reads decode the columns into a PortForwardRow with wide integers first, and
 * port_forward_from_row then checks the kind and the port ranges. The list functions share one
 * conversion helper, which fails as a whole on the first bad row.
 */
#include "storage/repositories/port_forwards_repository.h"

#include "base/clock.h"
#include "base/text.h"
#include "records/list_filters.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

// Sorting by host_id first keeps the rules of one host together; within a host the labels ignore
// ASCII case.
constexpr std::string_view kListAll = "SELECT id, host_id, label, kind, bind_host, bind_port, target_host, target_port, enabled, created_at, updated_at\n"
    "         FROM port_forwards ORDER BY host_id ASC, label COLLATE NOCASE ASC";
constexpr std::string_view kListForHost = "SELECT id, host_id, label, kind, bind_host, bind_port, target_host, target_port, enabled, created_at, updated_at\n"
    "         FROM port_forwards WHERE host_id = ? ORDER BY label COLLATE NOCASE ASC";
constexpr std::string_view kGetOne = "SELECT id, host_id, label, kind, bind_host, bind_port, target_host, target_port, enabled, created_at, updated_at\n"
    "         FROM port_forwards WHERE id = ?";
constexpr std::string_view kInsert =
    "INSERT INTO port_forwards\n"
    "         (id, host_id, label, kind, bind_host, bind_port, target_host, target_port, enabled, created_at, "
    "updated_at)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kUpdate =
    "UPDATE port_forwards\n"
    "         SET host_id = ?, label = ?, kind = ?, bind_host = ?, bind_port = ?,\n"
    "             target_host = ?, target_port = ?, enabled = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kDelete = "DELETE FROM port_forwards WHERE id = ?";
// Only the presence of a row matters, so a constant is selected instead of a column.
constexpr std::string_view kHostCheck = "SELECT 1 AS found FROM hosts WHERE id = ?";

bool is_blank(std::string_view text) { return trim_text(text).empty(); }

// The range is checked before narrowing because the cast would wrap: 70000 would turn into port
// 4464. A 0 passes here, even though validation refuses it on input.
std::optional<std::uint16_t> stored_port(std::int64_t value) {
  if (value < 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Takes the Result itself so that callers can pass a query straight in; a failed query comes out
// with its error unchanged.
Result<std::vector<PortForwardRule>> rules_from_rows(Result<std::vector<PortForwardRow>> rows) {
  if (!rows) return fail(std::move(rows.error()));
  std::vector<PortForwardRule> rules;
  rules.reserve(rows->size());
  for (auto& row : *rows) {
    auto rule = port_forward_from_row(std::move(row));
    if (!rule) return fail(std::move(rule.error()));
    rules.push_back(std::move(*rule));
  }
  return rules;
}

// The values every write stores: trimmed texts, a blank target host kept as "".
struct StoredInput {
  std::string host_id;
  std::string label;
  // A view, not a copy, so the name returned by enum_name has to outlive this struct.
  std::string_view kind;
  std::string bind_host;
  std::optional<std::string> target_host;
};

StoredInput stored_input(const PortForwardInput& input) {
  std::optional<std::string> target_host;
  // An unset target host stays unset and is stored as NULL, which keeps it distinct from a blank
  // one.
  if (input.target_host) target_host = trim_text(*input.target_host);
  return {trim_text(input.host_id), trim_text(input.label), enum_name(input.kind), trim_text(input.bind_host),
          std::move(target_host)};
}

}  // namespace

db::DbResult<PortForwardRow> decode_port_forward_row(db::RowReader& row) {
  // Matched to PortForwardRow by position, so the order here must follow its fields. Ports are
  // kept as 64-bit integers at this stage, leaving an out-of-range value intact for the later
  // check.
  PortForwardRow out{row.text("id"),
                     row.text("host_id"),
                     row.text("label"),
                     row.text("kind"),
                     row.text("bind_host"),
                     row.integer("bind_port"),
                     row.optional_text("target_host"),
                     row.optional_integer("target_port"),
                     row.integer("enabled"),
                     row.integer("created_at"),
                     row.integer("updated_at")};
  return row.finish(std::move(out));
}

Result<PortForwardKind> parse_port_forward_kind(std::string_view text) {
  if (auto kind = enum_from_name<PortForwardKind>(text)) return *kind;
  // Reading a stored row also goes through here, so an unknown kind in the table surfaces as
  // VALIDATION, whereas a bad stored port surfaces as DATABASE.
  return fail(AppError::validation("Port forward kind must be local, remote, or dynamic."));
}

Result<PortForwardRule> port_forward_from_row(PortForwardRow row) {
  auto kind = parse_port_forward_kind(row.kind);
  if (!kind) return fail(std::move(kind.error()));
  const auto bind_port = stored_port(row.bind_port);
  if (!bind_port) return fail(AppError::database());
  std::optional<std::uint16_t> target_port;
  // A NULL target port is legitimate and stays unset; only a value that is present has to be in
  // range.
  if (row.target_port) {
    target_port = stored_port(*row.target_port);
    if (!target_port) return fail(AppError::database());
  }
  return PortForwardRule{std::move(row.id),        std::move(row.host_id),     std::move(row.label),
                         *kind,                    std::move(row.bind_host),   *bind_port,
                         std::move(row.target_host), target_port,              row.enabled != 0,
                         row.created_at,           row.updated_at};
}

std::string new_port_forward_id() { return "pf-" + new_uuid(); }

// Stops at the first broken rule, so the order of the checks decides which message the user sees.
// Blank means empty after trimming.
Result<void> validate_port_forward_input(const PortForwardInput& input) {
  if (is_blank(input.label)) return fail(AppError::validation("Port forward label is required."));
  if (is_blank(input.host_id)) return fail(AppError::validation("Host id is required."));
  if (input.bind_port == 0) return fail(AppError::validation("Bind port must be between 1 and 65535."));
  if (is_blank(input.bind_host)) return fail(AppError::validation("Bind host is required."));
  // value_or(0) treats an unset port and 0 alike, so a local or remote rule with either stops
  // here. A dynamic rule skips this test: with no target port it also passes the next one, because
  // an empty optional does not equal 0, while an explicit 0 is refused there.
  if (input.kind != PortForwardKind::kDynamic && input.target_port.value_or(0) == 0) {
    return fail(AppError::validation("Local and remote forwards require a target port."));
  }
  // The table refuses a stored 0; say so here rather than as a constraint failure.
  if (input.target_port == 0) return fail(AppError::validation("Target port must be between 1 and 65535."));
  return {};
}

Result<void> ensure_forward_host_exists(const db::DbPool& pool, std::string_view host_id) {
  return require_row(pool, kHostCheck, host_id, "Host");
}

Result<std::vector<PortForwardRule>> list_port_forwards(const db::DbPool& pool) {
  return rules_from_rows(from_db(pool.fetch_all(kListAll, decode_port_forward_row)));
}

Result<std::vector<PortForwardRule>> list_port_forwards_for_host(const db::DbPool& pool, std::string_view host_id) {
  return rules_from_rows(from_db(pool.fetch_all(kListForHost, decode_port_forward_row, host_id)));
}

Result<std::vector<PortForwardRule>> list_enabled_port_forwards(const db::DbPool& pool, std::string_view host_id) {
  auto rules = list_port_forwards_for_host(pool, host_id);
  if (!rules) return fail(std::move(rules.error()));
  // Filtering happens after conversion, so a disabled rule that does not convert still fails this
  // call.
  return enabled_port_forward_rules(std::move(*rules));
}

Result<PortForwardRule> get_port_forward(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetOne, decode_port_forward_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found("Port forward"));
  // Even a row that is found can fail, when its kind or ports do not convert.
  return port_forward_from_row(std::move(**row));
}

Result<PortForwardRule> create_port_forward(const db::DbPool& pool, const PortForwardInput& input) {
  // The input rules need no database and run first; the host lookup follows, so a missing host is
  // reported before an id is made or a row written.
  if (auto checked = validate_port_forward_input(input); !checked) return fail(std::move(checked.error()));
  if (auto host = ensure_forward_host_exists(pool, input.host_id); !host) return fail(std::move(host.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const std::string id = new_port_forward_id();
  const StoredInput stored = stored_input(input);
  // Host, label, bind host and target host come from the trimmed copy; ports and the enabled flag
  // are bound from the input directly. The time is bound twice, for created_at and updated_at.
  auto inserted = from_db(pool.execute(kInsert, id, stored.host_id, stored.label, stored.kind, stored.bind_host,
                                       input.bind_port, stored.target_host, input.target_port, input.enabled,
                                       *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  return get_port_forward(pool, id);
}

Result<PortForwardRule> update_port_forward(const db::DbPool& pool, std::string_view id,
                                            const PortForwardInput& input) {
  if (auto checked = validate_port_forward_input(input); !checked) return fail(std::move(checked.error()));
  if (auto host = ensure_forward_host_exists(pool, input.host_id); !host) return fail(std::move(host.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const StoredInput stored = stored_input(input);
  // One time is bound, for updated_at; created_at is not in the statement and keeps its value. The
  // id goes last, for the WHERE clause.
  auto changed = from_db(pool.execute(kUpdate, stored.host_id, stored.label, stored.kind, stored.bind_host,
                                      input.bind_port, stored.target_host, input.target_port, input.enabled,
                                      *now, id));
  // The rule is not looked up beforehand, so an unknown id shows only as a count of 0 here. If the
  // host is missing as well, that error has already been returned.
  if (auto found = require_changed(std::move(changed), "Port forward"); !found) return fail(std::move(found.error()));
  return get_port_forward(pool, id);
}

Result<void> delete_port_forward(const db::DbPool& pool, std::string_view id) {
  return require_changed(from_db(pool.execute(kDelete, id)), "Port forward");
}

}  // namespace korvelt
