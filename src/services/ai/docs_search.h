#pragma once
// The search of the program's documentation folder (Markdown files below the resources'
// docs/): files ranked by how many of the query's words they contain, and the text block
// the assistant puts in front of the model. Every search walks the folder afresh; links to
// folders are not followed, so a link loop cannot trap it. No shared state: safe from any
// thread, blocking on the file system.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"

namespace korvelt::ai {

// Best first (score, then path), at most `limit`. A blank query gives nothing without
// looking at the folder; VALIDATION "Documentation directory is unavailable." when `root`
// is not a folder, "Could not read docs." when a folder of it cannot be listed.
Result<std::vector<DocsSearchHit>> search_docs(const std::filesystem::path& root, std::string_view query,
                                               std::size_t limit);

// Appends the hits of `folder` and the folders below it.
Result<void> scan_docs_folder(const std::filesystem::path& root, const std::filesystem::path& folder,
                              const std::vector<std::string>& terms, std::vector<DocsSearchHit>& hits);

// "Matching documentation:" and one bullet per hit, or the "No matching" sentence.
std::string format_docs_search_results(const std::vector<DocsSearchHit>& hits);

// The search of the chat run: the formatted hits of the resources' documentation folder,
// found afresh on every call.
std::function<Result<std::string>(std::string_view query, std::size_t limit)> resource_docs_search();

}  // namespace korvelt::ai
