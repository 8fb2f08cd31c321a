#pragma once
// Listings of every endpoint: the order of entries (folders, then links, then the rest;
// then by lower-cased name; stable), the entry limit, and the lister of a local folder.
// Pure functions and plain blocking file-system calls; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/file_records.h"

namespace korvelt {

inline constexpr std::size_t kListingLimit = 5000;

// <0, 0, >0 like a three-way compare.
int compare_file_entries(const FileEntry& a, const FileEntry& b);
void sort_file_entries(std::vector<FileEntry>& entries);

// Whether a listed kind ("dir" or "directory") names a folder.
bool kind_is_folder(const std::string& kind);

// `limit` is kListingLimit outside tests.
Result<FileListing> list_local_folder(std::string_view path, std::size_t limit = kListingLimit);

}  // namespace korvelt
