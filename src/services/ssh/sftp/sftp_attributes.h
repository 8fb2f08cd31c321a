#pragma once
// What an SFTP server says about a path or a listed name, as far as this program reads
// it. Plain data.

#include <cstdint>
#include <optional>
#include <string>

namespace korvelt {

struct SftpAttributes {
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint64_t> size;

  // File-type bits of the permissions (0 without permissions).
  std::uint32_t type_bits() const { return permissions ? (*permissions & 0xF000u) : 0u; }
  bool is_folder() const { return type_bits() == 0x4000u; }
  bool is_link() const { return type_bits() == 0xA000u; }
};

struct SftpName {
  std::string name;
  SftpAttributes attributes;
};

}  // namespace korvelt
