#pragma once
// A failure of the SQL layer, and its one conversion into what the user sees. Every
// repository passes its failures through map_database_error; the detail reaches only the log.

#include <string>

#include "base/app_error.h"

namespace korvelt {

struct DbError {
  enum class Source {
    kEngine,   // SQLite reported it for a statement; extended_code is set
    kPool,     // no connection within the wait limit, or the pool is closed
    kIo,       // the file system failed
    kDecode,   // a column could not be read as its type
    kNoRow,    // a query that needs a row found none
    kOther,
  };
  Source source = Source::kOther;
  int extended_code = 0;
  std::string message;
};

// The table check of hosts that ties the key method to a key; deleting a key that a host
// still uses breaks it. The migration must spell it exactly like this.
inline constexpr const char* kHostKeyCheckExpression = "auth_method != 'key' OR key_id IS NOT NULL";

AppError map_database_error(const DbError& error);

}  // namespace korvelt
