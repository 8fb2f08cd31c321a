#include "services/ai/store/runbook_store.h"

#include <algorithm>

#include "app/text.h"
#include "app/utf8.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

db::DbResult<Runbook> decode_runbook(db::RowReader& row) {
  Runbook runbook;
  runbook.id = row.text("id");
  runbook.title = row.text("title");
  runbook.body = row.text("body");
  const std::string tags = row.text("tags");
  runbook.created_at = row.integer("created_at");
  runbook.updated_at = row.integer("updated_at");
  runbook.tags = read_text_list(tags).value_or(std::vector<std::string>{});
  return row.finish(std::move(runbook));
}

bool holds(std::string_view text, std::string_view query) {
  return ascii_lower(text).find(query) != std::string::npos;
}

std::string_view first_line(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

Result<std::vector<Runbook>> list_runbooks(const db::DbPool& pool) {
  return from_db(pool.fetch_all(
      "SELECT id, title, body, tags, created_at, updated_at FROM ai_runbooks ORDER BY updated_at DESC",
      decode_runbook));
}

std::vector<Runbook> find_matching_runbooks(const std::vector<Runbook>& runbooks, std::string_view lowered_query,
                                            std::size_t n) {
  std::vector<Runbook> kept;
  for (const auto& runbook : runbooks) {
    if (kept.size() >= n) break;
    if (holds(runbook.title, lowered_query) || holds(runbook.body, lowered_query) ||
        std::ranges::any_of(runbook.tags, [&](const std::string& tag) { return holds(tag, lowered_query); })) {
      kept.push_back(runbook);
    }
  }
  return kept;
}

std::string render_runbook_matches(const std::vector<Runbook>& runbooks) {
  if (runbooks.empty()) return {};
  std::string out = "Matching runbooks:\n";
  for (const auto& runbook : runbooks) {
    const auto line = first_line(runbook.body);
    out += "- **" + runbook.title + "** \u2014 " + std::string(line.substr(0, utf8_prefix_bytes(line, 120))) + "\n";
  }
  return out;
}

}  // namespace korvelt::ai
