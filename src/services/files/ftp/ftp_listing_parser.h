#pragma once
// One line of an FTP LIST reply in the Unix long-listing form ("drwxr-xr-x 2 u g 4096
// Jan 1 12:00 name") or the MS-DOS form of Windows servers ("01-02-24 03:04PM <DIR>
// name"): the name exactly as listed (the arrow and target after a link's name are not
// part of it), the kind and the size. Pure functions; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

struct ListedItem {
  enum class Kind { kFile, kDirectory, kSymlink };
  std::string name;
  Kind kind = Kind::kFile;
  std::optional<std::uint64_t> size;  // files only
};

std::optional<ListedItem> parse_unix_list_line(std::string_view line);
std::optional<ListedItem> parse_msdos_list_line(std::string_view line);
// The Unix form, else the MS-DOS form.
std::optional<ListedItem> parse_list_line(std::string_view line);

}  // namespace korvelt
