#pragma once
// The schema migrations compiled into the program, in ascending version order (the
// sources are the .sql files of migrations/). Constant data: safe from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvelt {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;  // the whole text; its checksum is taken over exactly these bytes
};

std::span<const Migration> embedded_migrations();

}  // namespace korvelt
