/*
 * Turns path and name text into the forms that local and remote file operations use. Local text is
 * trimmed and resolved against the home folder, while remote paths stay plain strings joined with
 * "/". Names typed by the user are trimmed and then checked, but names listed by a server are
 * checked as they stand and reach a local path through join_listed_name. No state is kept between
 * calls; home_dir reads the environment afresh each time.
 */
#include "services/files/file_paths.h"

#include <climits>
#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPathNotAllowed = "That path is not allowed.";
constexpr const char* kNameNotAllowed = "That file name is not allowed.";

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string{};
}

}  // namespace

fs::path home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    std::string value = environment_value(name);
    if (!value.empty()) return fs::path(std::move(value));
  }
  return fs::path("/");
}

Result<fs::path> resolve_local_path(std::string_view text) {
  const std::string trimmed = trim_text(text);
  if (trimmed.empty() || trimmed == "~") return home_dir();
  if (trimmed.find('\0') != std::string::npos) return fail(AppError::validation(kPathNotAllowed));
  fs::path path(trimmed);
  if (path.is_absolute()) return path;
  return home_dir() / path;
}

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  // One mark per stray byte rather than per broken sequence, unlike utf8_with_replacements.
  for (std::size_t i = 0; i < raw.size();) {
    // A stray byte moves the scan on by one, so "a", 0xFF, "b" comes out as "a", U+FFFD, "b" and
    // decoding picks up again at the very next byte.
    const Utf8Sequence sequence = utf8_sequence_at(std::string_view(raw).substr(i));
    if (sequence.valid) {
      out.append(raw, i, sequence.length);
      i += sequence.length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string normalize_remote_path(std::string_view text) {
  std::string trimmed = trim_text(text);
  return trimmed.empty() ? std::string("/") : trimmed;
}

std::string join_remote_path(std::string_view parent, std::string_view name) {
  std::string out(parent);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

Result<std::string> validate_file_name(std::string_view name) {
  std::string trimmed = trim_text(name);
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      trimmed.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return fail(AppError::validation(kNameNotAllowed));
  }
  return trimmed;
}

bool is_safe_listed_name(std::string_view name) {
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

bool join_listed_name(const fs::path& folder, std::string_view name, fs::path& out) {
  if (!is_safe_listed_name(name)) return false;
  fs::path joined = folder / fs::path(std::string(name));
  // A safe name is one plain component, so the result is a direct child of the folder.
  if (joined.filename() != fs::path(std::string(name))) return false;
  // Written only on success, so a refused name leaves the caller's out untouched.
  out = std::move(joined);
  return true;
}

// A name that truly contains U+FFFD matches as well, hence "may".
bool may_be_unreadable_remote_name(std::string_view path) { return path.find("\xEF\xBF\xBD") != std::string_view::npos; }

AppError unreadable_remote_name(std::string_view path) {
  return AppError::validation(std::string(path) +
                              " has a name that is not UTF-8 text on the server. Rename it there to copy or delete it.");
}

}  // namespace korvelt
