/*
 * Turns a caught exception into a rejection, and a column table with its keys into JSON text.
 */
#include "app/reply_body.h"

namespace korvelt::records {

Rejection json_error_rejection(const std::exception& error) {
  return reject_text(std::string("JSON error: ") + error.what());
}

std::string table_text(json::ColumnTable& columns, std::string_view keys_json) {
  json::JsonWriter out;
  columns.write(out, keys_json);
  return out.take();
}

}  // namespace korvelt::records
