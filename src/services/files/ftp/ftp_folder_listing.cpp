/*
 * Turns LIST lines into a sorted listing, whether they come from a running transfer or from a
 * vector. Both entry points feed the same builder line by line until it answers false or the lines
 * end, then take the result with finish. Limits, skipped names and sorting are therefore the same
 * for both.
 */
#include "services/files/ftp/ftp_folder_listing.h"

#include "base/text.h"
#include "services/files/file_listing.h"
#include "services/files/file_paths.h"
#include "services/files/ftp/ftp_listing_parser.h"

namespace korvelt {

namespace {

// One folder's listing, built from LIST lines as they arrive. `add` answers false once
// the listing is full and one entry more was found: nothing after it is examined.
class ListingBuilder {
 public:
  ListingBuilder(std::string folder, std::size_t limit) : folder_(std::move(folder)), limit_(limit) {}

  bool add(std::string_view line) {
    // The trimmed copy serves the two tests below; the parser gets the raw line, so blanks in a
    // name survive.
    const std::string trimmed = trim_text(line);
    if (trimmed.empty() || trimmed.starts_with("total ")) return true;
    auto item = parse_list_line(line);
    if (!item) return true;
    if (item->name.empty() || item->name == "." || item->name == "..") return true;
    // Tested before the name check: with a limit of 2, a third entry marks the listing truncated
    // even if its name would have been skipped.
    if (listing_.entries.size() >= limit_) {
      listing_.truncated = true;
      return false;
    }
    if (!is_safe_listed_name(item->name)) {
      ++listing_.skipped;
      return true;
    }
    FileEntry entry;
    // The path has to be built before the name is moved out on the next line.
    entry.path = join_remote_path(folder_, item->name);
    entry.name = std::move(item->name);
    switch (item->kind) {
      case ListedItem::Kind::kDirectory: entry.kind = "directory"; break;
      case ListedItem::Kind::kSymlink: entry.kind = "symlink"; break;
      case ListedItem::Kind::kFile:
        entry.kind = "file";
        entry.size = item->size;
        break;
    }
    listing_.entries.push_back(std::move(entry));
    return true;
  }

  // Moves the entries out, so the builder is spent afterwards.
  RemoteListing finish() && {
    sort_file_entries(listing_.entries);
    return std::move(listing_);
  }

 private:
  std::string folder_;
  std::size_t limit_;
  RemoteListing listing_;
};

}  // namespace

FtpResult<RemoteListing> ftp_list_folder(FtpClient& client, const std::optional<std::string>& path,
                                         const std::string& folder, std::size_t limit) {
  ListingBuilder builder(folder, limit);
  auto listed = client.list(path, [&](std::string_view line) { return builder.add(line); });
  if (!listed) return std::unexpected(listed.error());
  return std::move(builder).finish();
}

RemoteListing ftp_list_dir(const std::string& folder, const std::vector<std::string>& lines, std::size_t limit) {
  ListingBuilder builder(folder, limit);
  for (const std::string& line : lines) {
    if (!builder.add(line)) break;
  }
  return std::move(builder).finish();
}

}  // namespace korvelt
