/*
 * Copies, deletes and creates files and folders on this computer. A copy request opens its
 * destination once, then copy_local_tree checks the limits and looks at each source without
 * following links. Plain files go to copy_local_file, and folders go to copy_local_folder, which
 * calls copy_local_tree again for each entry. One TransferSummary travels through the whole walk,
 * so its counts both report the result and enforce the file limit across all items. The first
 * failure is passed up and ends the request.
 */
#include "services/files/local_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/files/file_paths.h"
#include "services/files/local_file_io.h"
#include "services/files/target_folder.h"

namespace korvelt {

namespace fs = std::filesystem;

namespace {

// Component by component, equal paths included.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  // The paths match when `outer` runs out first: /a/b/c is inside /a/b, while /a/bc is not,
  // because the components "b" and "bc" differ. A plain text prefix test would accept both.
  auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end();
}

// Both paths are made canonical first, so a destination reached through a link or ".." is still
// recognised as lying below the source. A path that cannot be resolved counts as not inside.
bool into_itself(const fs::path& source, const fs::path& destination_folder) {
  std::error_code error;
  const fs::path source_real = fs::canonical(source, error);
  if (error) return false;
  const fs::path destination_real = fs::canonical(destination_folder, error);
  if (error) return false;
  return is_inside(destination_real, source_real);
}

Result<void> copy_local_file(const fs::path& source, const TargetFolder& folder, const std::string& name,
                             std::size_t buffer_size) {
  // The source is opened before the target is started, because its stat data lets create_in refuse
  // a target that is the very same file before anything is written.
  LocalSourceFile in;
  if (auto opened = in.open(source); !opened) return fail(local_copy_error(source, opened.error()));
  const fs::path target = folder.path_of(name);
  LocalTargetFile out;
  if (auto started = out.create_in(folder.fd(), folder.path(), name, &in.info()); !started) {
    // A link at the target is reported with the target's path, since that is what blocks the copy;
    // other failures to start are reported against the source.
    const bool link = started.error().kind == LocalFileError::Kind::kLink;
    return fail(link ? link_in_the_way(target) : local_copy_error(source, started.error()));
  }
  // Only ever read into: filling it first would cost a file of a few bytes 128 KiB of zeros.
  const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  // An early return from this loop destroys `out` unfinished, which drops the temporary file and
  // leaves the old target as it was.
  while (true) {
    const auto got = in.read(buffer.get(), buffer_size);
    if (!got) return fail(local_copy_error(source, got.error()));
    if (*got == 0) break;
    if (auto written = out.write(std::string_view(buffer.get(), *got)); !written) {
      return fail(local_file_app_error("Could not write " + path_text(target), written.error()));
    }
  }
  // Until this succeeds the copy does not count: the destructor of an unfinished target discards
  // what was written.
  if (auto finished = out.finish(); !finished) {
    return fail(target_write_error("Could not write " + path_text(target), finished.error()));
  }
  return {};
}

Result<void> copy_local_folder(const fs::path& source, const TargetFolder& parent, const std::string& name,
                               TransferSummary& summary, std::uint32_t depth, const TransferLimits& limits) {
  auto target = parent.child(name);
  if (!target) return fail(std::move(target.error()));
  ++summary.directories;
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return fail(local_file_app_error("Could not read a folder", error));
  // The error is tested again after the loop, because a failed increment may leave the iterator at
  // the end, and a listing cut short would then pass for a complete one.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (auto copied = copy_local_tree(it->path(), *target, summary, depth + 1, limits); !copied) {
      parent.remove_made_child(*target, name);  // a refused branch leaves no empty folders
      return copied;
    }
  }
  if (error) return fail(local_file_app_error("Could not read a folder entry", error));
  return {};
}

}  // namespace

AppError local_copy_error(const fs::path& source, const LocalFileError& error) {
  return local_file_app_error("Could not copy " + path_text(source), error);
}

// Trailing slashes go first, since the filename of "/a/b/" is empty while that of "/a/b" is "b". A
// lone "/" is kept by the size test and then refused, as are "." and "..", which would not name an
// entry of their own in a target folder.
std::optional<fs::path> local_file_name(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path name = fs::path(text).filename();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  return name;
}

Result<fs::file_status> read_local_metadata(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return fail(local_file_app_error("Could not read " + path_text(path), error));
  return status;
}

Result<void> create_local_folder(std::string_view path, std::string_view name) {
  auto folder = resolve_local_path(path);
  if (!folder) return fail(std::move(folder.error()));
  const fs::path created = *folder / fs::path(std::string(name));
  // The umask narrows the mode 0777. A single mkdir fails when the parent is missing or the name
  // is taken, so an existing folder is never reported as created.
  if (::mkdir(created.c_str(), 0777) != 0) {
    return fail(local_file_app_error("Could not create the folder", LocalFileError::from_last_errno(created)));
  }
  return {};
}

Result<void> delete_local_items(const std::vector<TransferItem>& items) {
  for (const TransferItem& item : items) {
    auto path = resolve_local_path(item.path);
    if (!path) return fail(std::move(path.error()));
    const std::string context = "Could not delete " + path_text(*path);
    std::error_code error;
    // The link itself is examined, so a link to a folder is not a directory here and takes the
    // single remove below.
    const fs::file_status status = fs::symlink_status(*path, error);
    if (error) return fail(local_file_app_error(context, error));
    // remove_all never follows links, so a linked folder's contents stay.
    if (fs::is_directory(status)) {
      fs::remove_all(*path, error);
    } else {
      fs::remove(*path, error);
    }
    // An item that disappears after the look above is no failure, because both removal calls
    // report a missing path without setting an error.
    if (error) return fail(local_file_app_error(context, error));
  }
  return {};
}

Result<TransferSummary> copy_local_items(const TransferRequest& request, const TransferLimits& limits) {
  auto destination = resolve_local_path(request.destination.path);
  if (!destination) return fail(std::move(destination.error()));
  auto folder = TargetFolder::destination(*destination);
  if (!folder) return fail(std::move(folder.error()));
  TransferSummary summary;
  for (const TransferItem& item : request.items) {
    auto source = resolve_local_path(item.path);
    if (!source) return fail(std::move(source.error()));
    // Each item starts at depth 0 but shares the summary, so max_files bounds the request as a
    // whole and not each item.
    if (auto copied = copy_local_tree(*source, *folder, summary, 0, limits); !copied) {
      return fail(std::move(copied.error()));
    }
  }
  return summary;
}

Result<void> copy_local_tree(const fs::path& source, const TargetFolder& folder, TransferSummary& summary,
                             std::uint32_t depth, const TransferLimits& limits) {
  // With max_depth 2, an item (depth 0) may hold entries two levels down; an entry at depth 3 ends
  // the copy.
  if (depth > limits.max_depth) return fail(AppError::validation(kNestedTooDeeplyToCopy));
  if (summary.files >= limits.max_files) return fail(AppError::validation(kTooManyFiles));
  const auto name = local_file_name(source);
  if (!name) return fail(AppError::validation("That local path has no file name."));
  // Links are skipped, never followed, so only a real folder can hold the destination.
  auto status = read_local_metadata(source);
  if (!status) return fail(std::move(status.error()));
  if (fs::is_directory(*status)) {
    // Copying /a into /a/b would make the walk find its own output and copy it again, level after
    // level, until a limit stopped it.
    if (into_itself(source, folder.path())) {
      return fail(AppError::validation("Cannot copy a folder into itself. Open a different destination folder."));
    }
    return copy_local_folder(source, folder, name->string(), summary, depth, limits);
  }
  // Skipping counts as success, so a link or device among the entries does not end the walk of its
  // folder.
  if (!fs::is_regular_file(*status)) {
    ++summary.skipped;
    return {};
  }
  // The file is counted only after its copy has finished, so a failed one never appears in the
  // summary.
  if (auto copied = copy_local_file(source, folder, name->string(), limits.buffer_size); !copied) return copied;
  ++summary.files;
  return {};
}

Result<StagingFolder> StagingFolder::create() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return fail(local_file_app_error("Could not create a temporary folder", error));
  // mkdtemp replaces the six X characters in this buffer, so the string must be writable and
  // afterwards holds the real folder's path.
  std::string pattern = (temp / "korvelt-files-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(local_file_app_error("Could not create a temporary folder",
                                     LocalFileError::from_last_errno(pattern)));
  }
  return StagingFolder(fs::path(pattern));
}

// A moved-from value has an empty path, so only the final owner removes the folder. The error_code
// overload is used so that a failed removal does not throw out of the destructor.
StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace korvelt
