/*
 * Ranks Markdown files by how many query words occur in them and formats the best as a text block.
 * search_docs lowers and splits the query, then scan_docs_folder walks the tree and hands the .md
 * files to consider_document, which appends to one shared list when the score is above zero.
 * Sorting and cutting to the limit wait until the walk is over, since a later file may score
 * higher.
 */
#include "services/ai/docs_search.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "base/whole_file.h"
#include "services/ai/scrollback.h"
#include "services/keyring/chunk_manifest.h"
#include "services/resources/resource_dir.h"

namespace korvelt::ai {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSnippetBytes = 240;

AppError unreadable_docs() { return AppError::validation("Could not read docs."); }

// Unreadable and non-UTF-8 files count as empty, so they score nothing.
std::string document_text(const fs::path& file) {
  auto text = read_whole_file(file);
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

// Both sides must already be lower case. A term counts once however often it occurs, and parts of
// words match: for "ssh port", a file with ten "ssh" and one "export" scores 2.
std::uint32_t score_of(std::string_view lowered, const std::vector<std::string>& terms) {
  return static_cast<std::uint32_t>(
      std::ranges::count_if(terms, [&](const std::string& term) { return lowered.find(term) != std::string_view::npos; }));
}

bool holds_any(std::string_view lowered, const std::vector<std::string>& terms) {
  return std::ranges::any_of(terms, [&](const std::string& term) { return lowered.find(term) != std::string_view::npos; });
}

// A file "/opt/docs/a/b.md" under the root "/opt/docs" becomes "a/b.md"; a path that does not
// start with the root is kept whole.
std::string relative_path(const fs::path& root, const fs::path& file) {
  std::string path = file.native();
  if (const auto& prefix = root.native(); path.starts_with(prefix)) {
    path.erase(0, prefix.size());
    while (path.starts_with('/')) path.erase(0, 1);
  }
  // Must follow the prefix check, which compares raw bytes: replacing invalid UTF-8 earlier could
  // keep the root from matching.
  path = utf8_with_replacements(path);
  std::ranges::replace(path, '\\', '/');
  return path;
}

std::string title_of(const std::vector<std::string_view>& lines, const std::string& path) {
  // The space must follow the first "#", so a deeper heading such as "## Keys" is not taken as the
  // title.
  const auto heading = std::ranges::find_if(lines, [](std::string_view line) { return line.starts_with("# "); });
  if (heading == lines.end()) return path;
  std::string_view text = *heading;
  text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
  return trim_text(text);
}

std::string snippet_of(const std::vector<std::string_view>& lines, std::string_view text,
                       const std::vector<std::string>& terms) {
  for (const auto line : lines) {
    if (!holds_any(unicode_lower(line), terms)) continue;
    std::string snippet = trim_text(line);
    if (snippet.size() <= kSnippetBytes) return snippet;
    // The cut moves back to a character boundary so that no multi-byte character is split: a
    // 300-byte line gives at most 240 bytes, with the ellipsis on top.
    return snippet.substr(0, utf8_floor_boundary(snippet, kSnippetBytes)) + "\u2026";
  }
  return std::string(text.substr(0, utf8_prefix_bytes(text, kSnippetBytes)));
}

void consider_document(const fs::path& root, const fs::path& file, const std::vector<std::string>& terms,
                       std::vector<DocsSearchHit>& hits) {
  const std::string text = document_text(file);
  const auto score = score_of(unicode_lower(text), terms);
  if (score == 0) return;
  // The lines are views into the text, which must outlive them.
  const auto lines = text_lines(text);
  std::string path = relative_path(root, file);
  std::string title = title_of(lines, path);
  hits.push_back({std::move(path), std::move(title), snippet_of(lines, text, terms), score});
}

// A link to a folder is left alone: following it could walk out of the documentation or
// round a loop for ever.
bool is_folder_link(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_symlink(error) && fs::is_directory(entry.path(), error);
}

}  // namespace

Result<void> scan_docs_folder(const fs::path& root, const fs::path& folder, const std::vector<std::string>& terms,
                              std::vector<DocsSearchHit>& hits) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail(unreadable_docs());
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(unreadable_docs());
    // This is the status of the entry itself, not of a link's target, so a linked folder is not
    // entered here. The second branch then rejects it even if its name ends in .md, while a link
    // to a Markdown file is read.
    const auto status = it->symlink_status(error);
    if (error) return fail(unreadable_docs());
    if (fs::is_directory(status)) {
      if (auto scanned = scan_docs_folder(root, it->path(), terms, hits); !scanned) return scanned;
    } else if (!is_folder_link(*it) && it->path().extension() == ".md") {
      consider_document(root, it->path(), terms, hits);
    }
  }
  // A failing increment turns the iterator into the end iterator, so the loop stops before its own
  // check; without this line a half-read folder would pass as complete.
  if (error) return fail(unreadable_docs());
  return {};
}

Result<std::vector<DocsSearchHit>> search_docs(const fs::path& root, std::string_view query, std::size_t limit) {
  const std::string lowered = unicode_lower(trim_text(query));
  if (lowered.empty()) return std::vector<DocsSearchHit>{};
  std::error_code error;
  if (!fs::is_directory(root, error)) return fail(AppError::validation("Documentation directory is unavailable."));
  const auto terms = split_at_white_space(lowered);
  if (terms.empty()) return std::vector<DocsSearchHit>{};
  std::vector<DocsSearchHit> hits;
  if (auto scanned = scan_docs_folder(root, root, terms, hits); !scanned) return fail(std::move(scanned.error()));
  std::ranges::sort(hits, [](const DocsSearchHit& a, const DocsSearchHit& b) {
    // The path breaks ties because directory order is unspecified: scores of 2 for b.md, 2 for
    // a.md and 3 for z.md give z.md, a.md, b.md.
    return a.score != b.score ? a.score > b.score : a.path < b.path;
  });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

std::string format_docs_search_results(const std::vector<DocsSearchHit>& hits) {
  if (hits.empty()) return "No matching Korvelt AI docs found for this query.";
  std::string out = "Matching documentation:\n";
  for (const auto& hit : hits) {
    out += "- **" + hit.title + "** (`" + hit.path + "`) \u2014 " + hit.snippet + "\n";
  }
  return out;
}

std::function<Result<std::string>(std::string_view, std::size_t)> resource_docs_search() {
  return [](std::string_view query, std::size_t limit) -> Result<std::string> {
    // Finding nothing is not a failure: the caller then gets the "No matching" sentence, and
    // errors are left for a folder that is missing or cannot be read.
    auto hits = search_docs(documentation_dir(resource_dir()), query, limit);
    if (!hits) return fail(std::move(hits.error()));
    return format_docs_search_results(*hits);
  };
}

}  // namespace korvelt::ai
