#pragma once
// The front end's built files, stored brotli-compressed in the program and looked up by
// the path the page asks for. Read-only after construction; safe from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt {

struct AssetEntry {
  std::string_view path;  // begins with "/"
  std::span<const unsigned char> compressed;
};

struct ServedAsset {
  std::string_view path;          // the entry that answered the request
  std::string_view content_type;
  std::string body;               // decompressed bytes
  bool is_html = false;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The entry with exactly this path.
  const AssetEntry* find(std::string_view path) const;

  // Applies the page's lookup fallbacks (".html", "/index.html", then the page itself),
  // so every unknown route of the single-page front end gets the page.
  const AssetEntry* resolve_request(std::string_view request_path) const;

  // Resolves, decompresses and types one request; nullopt when nothing matches.
  std::optional<Result<ServedAsset>> serve(std::string_view request_path) const;

 private:
  std::span<const AssetEntry> entries_;
};

std::string_view content_type_for(std::string_view path);

// Whole-buffer brotli decoding of one stored entry.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

// The policy sent with every HTML response.
std::string content_security_policy();

}  // namespace korvelt
