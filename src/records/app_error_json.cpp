/*
 * Builds the two text forms of an AppError, JSON through JsonWriter and a debug line by appending.
 */
#include "records/app_error_json.h"

#include "records/json/json_writer.h"

namespace korvelt::records {

std::string app_error_json(const AppError& error) {
  json::JsonWriter writer;
  writer.begin_object().member("code", error.code).member("message", error.message).end_object();
  return writer.take();
}

std::string app_error_debug_text(const AppError& error) {
  // The literals hold no quotes; append_string puts them around the two values.
  std::string out = "AppError { code: ";
  json::append_string(out, error.code);
  out += ", message: ";
  json::append_string(out, error.message);
  out += " }";
  return out;
}

}  // namespace korvelt::records
