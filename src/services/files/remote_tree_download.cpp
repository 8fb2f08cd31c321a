/*
 * Walks a remote tree by mutual recursion: take decides what one item is, folder makes its local
 * counterpart, and entries loops over the listing and calls take again one level deeper. The first
 * error unwinds the whole walk. Counts and unnamable names gather in the object across copy calls,
 * so one instance serves all items of a transfer and result is read after the last one.
 */
#include "services/files/remote_tree_download.h"

#include "services/files/file_paths.h"

namespace korvelt {

namespace fs = std::filesystem;

Result<void> RemoteTreeDownload::copy(const std::string& remote, const TargetFolder& folder, const std::string& name,
                                      const std::string& kind) {
  FileEntry item;
  item.path = remote;
  item.kind = kind;
  return take(item, folder, name, 0, false);
}

Result<void> RemoteTreeDownload::take(const FileEntry& item, const TargetFolder& parent, const std::string& name,
                                      std::uint32_t depth, bool listed) {
  // A selected item has depth 0, so with max_depth 32 an item 32 levels below it is still taken
  // and one at 33 ends the walk. Both limits are tested before the source is asked.
  if (depth > limits_.max_depth) return fail(AppError::validation(kNestedTooDeeplyToCopy));
  if (summary.files >= limits_.max_files) return fail(AppError::validation(kTooManyFiles));
  auto found = source_.examine(item, listed);
  if (!found) return fail(std::move(found.error()));
  switch (found->kind) {
    case RemoteItem::Kind::kSkipped:
      // A link to a folder, or to nothing, is not followed, as in local copies.
      if (found->unnamable) skip_unnamable(item.path);
      ++summary.skipped;
      return {};
    case RemoteItem::Kind::kFolder:
      return folder(item.path, parent, name, found->listing, depth);
    case RemoteItem::Kind::kFile:
      break;
  }
  auto received = source_.receive_file(item.path, parent, name, *found);
  if (!received) return fail(std::move(received.error()));
  // A refused file whose name the page could not carry back is named too (FTP finds out here).
  if (!*received && may_be_unreadable_remote_name(item.path)) skip_unnamable(item.path);
  // The conditional yields the counter itself, so exactly one of the two is raised.
  ++(*received ? summary.files : summary.skipped);
  return {};
}

Result<void> RemoteTreeDownload::folder(const std::string& remote, const TargetFolder& parent, const std::string& name,
                                        const RemoteListing& listing, std::uint32_t depth) {
  auto here = parent.child(name);
  if (!here) return fail(std::move(here.error()));
  // `here` keeps the folder open for everything below it. Inner calls return first, so after an
  // error empty folders go from the deepest up, each removal leaving its parent free to go too.
  auto copied = entries(remote, *here, listing, depth);
  // A refused branch leaves no empty folders behind it.
  if (!copied) parent.remove_made_child(*here, name);
  return copied;
}

Result<void> RemoteTreeDownload::entries(const std::string& remote, const TargetFolder& here,
                                         const RemoteListing& listing, std::uint32_t depth) {
  ++summary.directories;
  summary.skipped += listing.skipped;
  // Tested before the first entry, so an incomplete listing never becomes a partial copy of this
  // folder.
  if (listing.truncated) return fail(AppError::validation(remote + " has too many entries to copy in one transfer."));
  for (const FileEntry& entry : listing.entries) {
    fs::path child;
    // Only the verdict is used here; `child` is dropped, because take works from the name and the
    // open folder.
    if (!join_listed_name(here.path(), entry.name, child)) {
      skip_unnamable(join_remote_path(remote, entry.name));  // such a name is never written
      ++summary.skipped;
      continue;
    }
    if (auto copied = take(entry, here, entry.name, depth + 1, true); !copied) return copied;
  }
  return {};
}

namespace {

// Names shown in a message, and the most bytes of each.
constexpr std::size_t kNamedAtMost = 5;
constexpr std::size_t kNameBytesShown = 120;

}  // namespace

void RemoteTreeDownload::skip_unnamable(const std::string& remote) {
  if (unnamable_.size() < kNamedAtMost) {
    unnamable_.push_back(remote.size() > kNameBytesShown ? path_text(remote.substr(0, kNameBytesShown)) + "…"
                                                         : path_text(remote));
  } else {
    unnamable_.emplace_back();  // counted, not named
  }
}

TransferSummary RemoteTreeDownload::result() const {
  TransferSummary out = summary;
  if (unnamable_.empty()) return out;
  std::string names;
  for (std::size_t i = 0; i < unnamable_.size() && i < kNamedAtMost; ++i) names += (i > 0 ? ", " : "") + unnamable_[i];
  // With 7 unnamable entries, five are named and " and 2 more" follows.
  if (unnamable_.size() > kNamedAtMost) names += " and " + std::to_string(unnamable_.size() - kNamedAtMost) + " more";
  out.message = "Skipped because their names cannot be copied: " + names + ".";
  return out;
}

Result<std::string> download_name(const std::string& name) {
  auto accepted = validate_file_name(name);
  // The join is a trial against ".", which puts a selected name through the same test as a listed
  // one.
  fs::path target;
  if (!accepted || !join_listed_name(fs::path("."), *accepted, target)) {
    return fail(AppError::validation("That file name is not allowed."));
  }
  return std::move(*accepted);
}

}  // namespace korvelt
