#include "services/ssh/sftp/upload_paths.h"

#include <vector>

#include "base/text.h"

namespace korvelt {

namespace {

// Wildcard match over the whole text, as a table of (pattern position, text position).
bool wildcard_matches(std::string_view pattern, std::string_view text) {
  std::vector<bool> previous(text.size() + 1, false), current(text.size() + 1, false);
  previous[0] = true;
  for (std::size_t p = 1; p <= pattern.size(); ++p) {
    const char symbol = pattern[p - 1];
    current[0] = symbol == '*' && previous[0];
    for (std::size_t t = 1; t <= text.size(); ++t) {
      if (symbol == '*') {
        current[t] = previous[t] || current[t - 1];
      } else {
        current[t] = previous[t - 1] && (symbol == '?' || symbol == text[t - 1]);
      }
    }
    std::swap(previous, current);
  }
  return previous[text.size()];
}

// "dir/" names a folder wherever it stands (anchored: only at the root): the path is that
// folder (a run of whole components that matches it) or lies inside one.
bool folder_pattern_matches(std::string_view relative_path, std::string_view folder, bool is_directory,
                            bool anchored) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < relative_path.size() && !anchored; ++i) {
    if (relative_path[i] == '/') starts.push_back(i + 1);
  }
  for (const std::size_t start : starts) {
    for (std::size_t end = relative_path.find('/', start);; end = relative_path.find('/', end + 1)) {
      const bool whole = end == std::string_view::npos;
      // The last component is the entry itself: a folder only when it is one.
      if (!whole || is_directory) {
        const std::string_view run = relative_path.substr(start, whole ? std::string_view::npos : end - start);
        if (wildcard_matches(folder, run)) return true;
      }
      if (whole) break;
    }
  }
  return false;
}

}  // namespace

bool exclude_pattern_matches(std::string_view relative_path, std::string_view raw_pattern, bool is_directory) {
  const std::string trimmed = trim_text(raw_pattern);
  std::string_view pattern(trimmed);
  // A leading "/" anchors the pattern at the root of the upload, as rsync reads it.
  const bool anchored = pattern.starts_with('/');
  while (pattern.starts_with('/')) pattern.remove_prefix(1);
  if (pattern.empty()) return false;
  if (pattern.ends_with('/')) {
    std::string_view folder(pattern);
    while (folder.ends_with('/')) folder.remove_suffix(1);
    return !folder.empty() && folder_pattern_matches(relative_path, folder, is_directory, anchored);
  }
  if (pattern.size() > 2 && pattern.ends_with("/**")) {
    std::string_view folder(pattern);
    folder.remove_suffix(3);
    while (folder.ends_with('/')) folder.remove_suffix(1);
    return relative_path == folder ||
           (relative_path.size() > folder.size() && relative_path.starts_with(folder) &&
            relative_path[folder.size()] == '/');
  }
  if (!anchored && pattern.find_first_of("/*?") == std::string_view::npos) {
    return relative_path == pattern ||
           (relative_path.size() > pattern.size() && relative_path.ends_with(pattern) &&
            relative_path[relative_path.size() - pattern.size() - 1] == '/');
  }
  return wildcard_matches(pattern, relative_path);
}

std::vector<std::string> remote_dir_prefixes(std::string_view path) {
  const std::string trimmed = trim_text(path);
  std::vector<std::string> levels;
  std::string level = trimmed.starts_with('/') ? "/" : "";
  std::string_view rest(trimmed);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (piece.empty()) continue;
    if (!levels.empty()) level.push_back('/');
    level.append(piece);
    levels.push_back(level);
  }
  return levels;
}

bool leaves_folder(std::string_view relative_path) {
  while (true) {
    const auto slash = relative_path.find('/');
    const std::string_view piece = relative_path.substr(0, slash);
    if (piece == "." || piece == "..") return true;
    if (slash == std::string_view::npos) return false;
    relative_path.remove_prefix(slash + 1);
  }
}

}  // namespace korvelt
