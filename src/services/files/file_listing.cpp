/*
 * Reads one local folder into a sorted, size-limited listing and supplies the ordering for file
 * entries. list_local_folder resolves the path, confirms it is a folder, turns each directory item
 * into an entry through local_entry, and sorts only after reading has ended.
 */
#include "services/files/file_listing.h"

#include <algorithm>
#include <filesystem>

#include "base/local_file_error.h"
#include "base/text.h"
#include "services/files/file_paths.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

int kind_rank(std::string_view kind) {
  if (kind == "directory") return 0;
  if (kind == "symlink") return 1;
  return 2;
}

FileEntry local_entry(const fs::directory_entry& item, const fs::path& folder) {
  FileEntry entry;
  entry.name = path_text(item.path().filename());
  entry.path = path_text(folder / item.path().filename());
  std::error_code ignored;
  // The item's own status shows a link as a link; the followed status shows its target. Testing
  // the link first keeps a link to a folder listed as "symlink".
  const fs::file_status own = item.symlink_status(ignored);
  const fs::file_status followed = item.status(ignored);
  const bool have_followed = followed.type() != fs::file_type::none && followed.type() != fs::file_type::not_found;
  if (fs::is_symlink(own)) {
    entry.kind = "symlink";
  } else if (fs::is_directory(own) || (have_followed && fs::is_directory(followed))) {
    entry.kind = "directory";
  } else {
    entry.kind = "file";
    std::error_code size_error;
    const auto size = fs::file_size(item.path(), size_error);
    // The size stays unset when it cannot be read, so one such file does not fail the listing.
    if (!size_error) entry.size = size;
  }
  return entry;
}

}  // namespace

bool kind_is_folder(const std::string& kind) { return kind == "dir" || kind == "directory"; }

int compare_file_entries(const FileEntry& a, const FileEntry& b) {
  // A lower rank sorts first: a directory against a file gives 0 - 2 = -2, and the names are not
  // compared.
  const int rank = kind_rank(a.kind) - kind_rank(b.kind);
  if (rank != 0) return rank;
  const std::string left = unicode_lower(a.name);
  const std::string right = unicode_lower(b.name);
  // std::string compares its bytes as unsigned char, so UTF-8 order is kept.
  const int order = left.compare(right);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void sort_file_entries(std::vector<FileEntry>& entries) {
  // "Readme" and "README" compare equal once lower-cased, so the stable sort keeps them in the
  // order they arrived.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FileEntry& a, const FileEntry& b) { return compare_file_entries(a, b) < 0; });
}

Result<FileListing> list_local_folder(std::string_view text, std::size_t limit) {
  auto folder = resolve_local_path(text);
  if (!folder) return fail(std::move(folder.error()));
  std::error_code error;
  const fs::file_status status = fs::status(*folder, error);
  if (error) return fail(local_file_app_error("Could not open " + path_text(*folder), error));
  if (!fs::is_directory(status)) {
    return fail(AppError::validation(path_text(*folder) + " is a file. Open its folder instead."));
  }
  fs::directory_iterator it(*folder, error);
  if (error) return fail(local_file_app_error("Could not list the folder", error));
  FileListing listing;
  listing.path = path_text(*folder);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(local_file_app_error("Could not read a folder entry", error));
    // Tested before adding, so with a limit of 5000 a folder of exactly 5000 entries is not marked
    // truncated. Directory order is unspecified, so a truncated listing holds whichever entries
    // came first.
    if (listing.entries.size() >= limit) {
      listing.truncated = true;
      break;
    }
    // Names that fail validation are left out silently and do not count towards the limit.
    if (!validate_file_name(path_text(it->path().filename()))) continue;
    listing.entries.push_back(local_entry(*it, *folder));
  }
  // A failed increment makes the iterator equal to the end and stops the loop, so the error has to
  // be tested here too or a partial listing would pass as complete.
  if (error) return fail(local_file_app_error("Could not read a folder entry", error));
  sort_file_entries(listing.entries);
  return listing;
}

}  // namespace korvelt
