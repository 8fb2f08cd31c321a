/*
 * Turns a request path into a decompressed file with its content type. serve picks an entry with
 * resolve_request, unpacks it, and takes the type from the entry's own path, so a route that falls
 * back to the page is typed as HTML. The table only views entries and bytes owned elsewhere; they
 * must outlive it, and the paths must outlive each ServedAsset that points to them.
 */
#include "app/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace korvelt {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign. "%2Fa" becomes "/a", while "100%" and
    // "%zz" are kept as they are.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const AssetEntry& e) { return e.path == path; });
  return it == entries_.end() ? nullptr : &*it;
}

const AssetEntry* AssetTable::resolve_request(std::string_view request_path) const {
  // Only one trailing slash is dropped: "/docs/" ends up as "docs", and "/" becomes empty and then
  // index.html.
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  // Done after decoding, so a leading slash written as %2F is dropped as well. The candidates
  // below put one slash back.
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // The first match wins: "docs" tries /docs, /docs.html, /docs/index.html and then /index.html. A
  // missing image therefore also gets the page, and null comes back only when the table has no
  // /index.html.
  const std::array<std::string, 4> candidates = {
      "/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    if (const AssetEntry* entry = find(candidate)) return entry;
  }
  return nullptr;
}

// An empty optional means that no entry matched; an error inside it means that an entry was found
// but could not be decompressed.
std::optional<Result<ServedAsset>> AssetTable::serve(std::string_view request_path) const {
  const AssetEntry* entry = resolve_request(request_path);
  if (entry == nullptr) return std::nullopt;
  auto body = brotli_decompress(entry->compressed);
  if (!body) return Result<ServedAsset>(std::unexpected(body.error()));
  const std::string_view type = content_type_for(entry->path);
  return Result<ServedAsset>(
      ServedAsset{entry->path, type, std::move(*body), type.starts_with("text/html")});
}

std::string_view content_type_for(std::string_view path) {
  struct Mapping {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Mapping, 9> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  }};
  // The comparison is case-sensitive, so a name ending in ".JS" gets the general binary type.
  for (const auto& mapping : kTypes) {
    if (ends_with(path, mapping.extension)) return mapping.type;
  }
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail(AppError::setup("The page could not be loaded."));
  std::string out;
  std::array<unsigned char, 64 * 1024> chunk{};
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // This starting value makes the loop run at least once. All input is handed over up front, so a
  // request for more input means a cut-off stream; it ends the loop and counts as failure.
  BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    status = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // available_out is the space left in the chunk: 15,536 left of 65,536 means 50,000 new bytes.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  // Freed before the status is tested, so success and failure both release the decoder.
  BrotliDecoderDestroyInstance(state);
  if (status != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail(AppError::setup("The page could not be loaded."));
  }
  return out;
}

std::string content_security_policy() {
  // No 'unsafe-eval' and no outside origins: the page and its fonts are all local.
  return "default-src 'self'; "
         "img-src 'self' asset: https://asset.localhost data:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self'; "
         "script-src 'self'";
}

}  // namespace korvelt
