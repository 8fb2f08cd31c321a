#pragma once
// The temporaries a local copy writes beside its target, ".korvelt-partial-" and a UUID,
// and the removal of those a crash left behind. A temporary is locked while its copy
// runs, so only one whose writer is gone can be taken for stale; and it carries a mark
// that no download can forge (an extended attribute), so a downloaded file that happens
// to carry such a name is never taken for one.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvelt {

inline constexpr std::string_view kPartialFilePrefix = ".korvelt-partial-";

std::string new_partial_file_name();
// Marks the open file `fd` as one of our temporaries; 0, or the errno of the failure.
int mark_partial_file(int fd);
void unmark_partial_file(int fd);
bool is_partial_file_name(std::string_view name);

// Removes from `folder` the temporaries of our naming and mark that are plain files of
// this user with no other link, unchanged for `stale_after`, and not locked by a live copy.
// Returns how many went.
std::size_t remove_stale_partial_files(const std::filesystem::path& folder, std::chrono::seconds stale_after);

// The same in the open folder `folder` (at `path`), once per folder in the life of the
// process: a leftover can only come from an earlier run.
void remove_stale_partial_files_once(int folder, const std::filesystem::path& path, std::chrono::seconds stale_after);

}  // namespace korvelt
