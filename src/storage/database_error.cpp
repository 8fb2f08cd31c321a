/*
 * Turns a failed database operation into the error the user sees. Failures from outside the SQLite
 * engine are logged and become the general database error; engine failures are sorted by extended
 * code first, then by message text. Recognised constraint breaches return a conflict with its own
 * sentence and no log entry, and what remains is logged with its kind.
 */
#include "storage/database_error.h"

#include <sqlite3.h>

#include "base/logger.h"

namespace korvelt {

namespace {

std::string_view error_kind(int extended_code) {
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return "unique";
    case SQLITE_CONSTRAINT_FOREIGNKEY: return "foreign key";
    case SQLITE_CONSTRAINT_NOTNULL: return "not-null";
    case SQLITE_CONSTRAINT_CHECK: return "check";
    default: return "other";
  }
}

std::string_view source_name(DbError::Source source) {
  switch (source) {
    case DbError::Source::kEngine: return "engine";
    case DbError::Source::kPool: return "pool";
    case DbError::Source::kIo: return "io";
    case DbError::Source::kDecode: return "decode";
    case DbError::Source::kNoRow: return "no row";
    case DbError::Source::kOther: break;
  }
  return "other";
}

}  // namespace

AppError map_database_error(const DbError& error) {
  if (error.source != DbError::Source::kEngine) {
    log::error(log::target::kError, "database operation failed",
               {{"error", std::string(source_name(error.source)) + ": " + error.message}});
    return AppError::database();
  }
  switch (error.extended_code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      return AppError::conflict("A record with those details already exists.");
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return AppError::conflict("The selected related record is no longer available.");
    default: break;
  }
  // The extended code cannot tell one CHECK from another, but SQLite puts the failed expression of
  // an unnamed check in the message. A message containing kHostKeyCheckExpression gets the key
  // advice, other checks the general sentence.
  if (error.message.find("CHECK constraint failed") != std::string::npos) {
    if (error.message.find(kHostKeyCheckExpression) != std::string::npos) {
      return AppError::conflict(
          "This key is still assigned to a host. Change that host to another key first, or re-import the "
          "private key to restore it.");
    }
    return AppError::conflict("The record has a value that is not allowed.");
  }
  // A not-null breach, for one, ends here: the user gets the general error and the log the kind.
  log::error(log::target::kError, "database operation failed",
             {{"message", error.message}, {"error_kind", std::string(error_kind(error.extended_code))}});
  return AppError::database();
}

}  // namespace korvelt
