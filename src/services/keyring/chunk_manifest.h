#pragma once
// The chunked form of a long secret: the value is cut into 2400-byte chunks kept under
// "account#c0", "account#c1", ..., and the account's own entry holds a manifest of three
// lines: the header, the chunk count and the value's total length. Pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

inline constexpr std::string_view kChunkManifestHeader = "korvelt/v1/chunked\n";
inline constexpr std::size_t kChunkBytes = 2400;
// The largest value the store keeps; it bounds the chunk count a manifest may name, so a
// look-alike manifest can never make a read or a delete run on without end.
inline constexpr std::size_t kMaxSecretBytes = 64 * 1024;
inline constexpr std::size_t kMaxChunkCount = (kMaxSecretBytes + kChunkBytes - 1) / kChunkBytes;

struct ChunkManifest {
  std::uint64_t count = 0;
  std::optional<std::uint64_t> total;  // absent when the second line does not read
};

// The manifest the bytes hold, when they are one: the header, then valid UTF-8 whose
// first line is a decimal count of at least 1 (optional "+", a CR before the LF dropped).
std::optional<ChunkManifest> parse_chunk_manifest(std::string_view bytes);

std::string chunk_manifest_text(std::size_t count, std::size_t total);

// A value that needs the chunked form: longer than one chunk, or one that would read back
// as a manifest if it were stored whole.
bool needs_chunked_form(std::string_view value);

std::string chunk_account(std::string_view account, std::size_t index);

}  // namespace korvelt
