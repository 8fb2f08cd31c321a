/*
 * Gathers the hosts to compare with the focused one and describes them as text. Named targets are
 * resolved first, then the hosts of a group, then those of a tag, all into one shared Resolution
 * whose key set keeps a host from being taken twice. Hosts named by id are read from the store, so
 * stored metadata replaces what the request carried. The two formatting functions work on finished
 * records and read nothing.
 */
#include "services/ai/compare.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/text.h"
#include "storage/repositories/groups_repository.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt::ai {

namespace {

// The cap is checked against the whole list, named targets included: with 10 of those resolved, an
// expansion adds at most 2 more.
constexpr std::size_t kMostExpandedHosts = 12;

std::string port_text(const std::optional<std::uint16_t>& port) {
  return port ? std::to_string(*port) : std::string();
}

// The keys record what was handled, even where no host came of it, so there can be more keys than
// hosts.
struct Resolution {
  std::vector<ContextHost> hosts;
  std::set<std::string> keys;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Walks the stored hosts for one expansion; `qualifies` picks the group's or tag's hosts.
template <typename Qualifies>
Result<void> expand(const db::DbPool& pool, const ChatRequest& request, Resolution& out, Qualifies qualifies) {
  auto hosts = list_hosts(pool);
  if (!hosts) return fail(std::move(hosts.error()));
  const auto focused = request.host ? request.host->host_id : std::nullopt;
  for (const auto& host : *hosts) {
    if (!qualifies(host) || (focused && host.id == *focused)) continue;
    if (!out.keys.insert(host.id).second) continue;
    // A full list ends the walk as a success: the surplus hosts are left out and no error is
    // raised.
    if (out.hosts.size() >= kMostExpandedHosts) return {};
    auto converted = context_host_from_host(pool, host);
    if (!converted) return fail(std::move(converted.error()));
    out.hosts.push_back(std::move(*converted));
  }
  return {};
}

void add_explicit_targets(const db::DbPool& pool, const ChatRequest& request, Resolution& out) {
  for (const auto& target : request.compare_targets) {
    // A target whose id cannot be loaded is dropped without failing the request. Its key goes in
    // before the lookup, so neither a repeat nor a later expansion tries it again.
    if (target.host_id && !target.host_id->empty() && !out.keys.contains(*target.host_id)) {
      out.keys.insert(*target.host_id);
      auto host = get_host(pool, *target.host_id);
      auto converted = host ? context_host_from_host(pool, *host) : Result<ContextHost>(fail(host.error()));
      if (converted) out.hosts.push_back(std::move(*converted));
      continue;
    }
    if (!target.address && !target.label) continue;
    const std::string key = target.host_id ? *target.host_id : target.label ? *target.label : std::string("?");
    if (out.keys.insert(key).second) out.hosts.push_back(target);
  }
}

}  // namespace

Result<ContextHost> context_host_from_host(const db::DbPool& pool, const Host& host) {
  ContextHost out;
  out.host_id = host.id;
  out.label = host.label;
  out.address = host.address;
  out.port = host.port;
  out.username = host.username;
  out.tags = host.tags;
  out.auth_method = std::string(enum_name(host.auth_method));
  if (host.group_id) {
    auto groups = list_groups(pool);
    if (!groups) return fail(std::move(groups.error()));
    // A group id with no matching group leaves the name absent, while a failed group query fails
    // the conversion.
    const auto group = std::ranges::find(*groups, *host.group_id, &Group::id);
    if (group != groups->end()) out.group = group->name;
  }
  return out;
}

Result<std::vector<ContextHost>> resolve_compare_targets(const db::DbPool& pool, const ChatRequest& request) {
  Resolution out;
  // The order decides who gets a place under the cap: named targets, then the group, then the tag.
  add_explicit_targets(pool, request, out);
  const std::string group_id = trim_text(request.expand_group_id.value_or(""));
  if (!group_id.empty()) {
    auto expanded = expand(pool, request, out, [&](const Host& h) { return h.group_id && *h.group_id == group_id; });
    if (!expanded) return fail(std::move(expanded.error()));
  }
  const std::string tag = ascii_lower(trim_text(request.expand_tag.value_or("")));
  if (!tag.empty()) {
    auto expanded = expand(pool, request, out, [&](const Host& h) {
      return std::ranges::any_of(h.tags, [&](const std::string& t) { return equals_ignoring_ascii_case(t, tag); });
    });
    if (!expanded) return fail(std::move(expanded.error()));
  }
  return std::move(out.hosts);
}

// Absent fields show as placeholders and an absent port as 22, while group and tags get a line
// only when present. The last line has no line feed, so the caller supplies any separation.
std::string format_host_block(std::string_view title, const ContextHost& host) {
  std::string out = std::string(title) + ":\n";
  out += "  label=" + host.label.value_or("(unnamed)") + " address=" + host.address.value_or("?") +
         " port=" + std::to_string(host.port.value_or(22)) + "\n";
  out += "  username=" + host.username.value_or("?") + " auth=" + host.auth_method.value_or("unknown");
  if (host.group) out += "\n  group=" + *host.group;
  if (!host.tags.empty()) out += "\n  tags=" + join_texts(host.tags, ",");
  return out;
}

// Absent and empty values both become empty text before the comparison, so they count as equal and
// print as "?". With username root on one side and none on the other, the entry reads "username:
// root vs ?".
std::vector<std::string> host_metadata_diffs(const ContextHost& a, const ContextHost& b) {
  const auto shown = [](const std::string& value) { return value.empty() ? std::string("?") : value; };
  const struct {
    std::string_view field;
    std::string a;
    std::string b;
  } fields[] = {
      {"address", a.address.value_or(""), b.address.value_or("")},
      {"port", port_text(a.port), port_text(b.port)},
      {"username", a.username.value_or(""), b.username.value_or("")},
      {"auth_method", a.auth_method.value_or(""), b.auth_method.value_or("")},
      {"group", a.group.value_or(""), b.group.value_or("")},
      {"tags", join_texts(a.tags, ","), join_texts(b.tags, ",")},
  };
  std::vector<std::string> diffs;
  for (const auto& f : fields) {
    if (f.a != f.b) diffs.push_back(std::string(f.field) + ": " + shown(f.a) + " vs " + shown(f.b));
  }
  return diffs;
}

}  // namespace korvelt::ai
