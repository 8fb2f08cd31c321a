#pragma once
// Turns a command's result into its reply body: the compact JSON text of a record, a list
// of records, a text or any plain value, written by the record writers. A writer failure
// rejects the command with the plain text "JSON error: {message}"; it is never an AppError.
// Runs on the thread of the command.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/command.h"
#include "records/json/column_table.h"
#include "records/json/json_writer.h"
#include "records/json/record_writer.h"

namespace korvelt {

namespace records {
Rejection json_error_rejection(const std::exception& error);
}  // namespace records

// `result` may be a record whose writer header is included, a std::vector or std::optional
// of such records, a std::string, a number or a bool.
template <typename T>
CommandOutcome json_reply_body(const T& result) {
  try {
    json::JsonWriter writer;
    records::write_member(writer, result);
    return writer.take();
  } catch (const std::exception& error) {
    return std::unexpected(records::json_error_rejection(error));
  }
}

namespace records {
// The table of `columns` (the keys as `keys_json`), as text.
std::string table_text(json::ColumnTable& columns, std::string_view keys_json);
}  // namespace records

// A list reply written record by record: `produce(take)` hands each record to
// take(record, rows_hint) as it has it (rows_hint: how many it expects, 0 when unknown) and
// returns a Result<void>, whose error rejects the command. A caller that reads tables
// (ListForm) gets a json::ColumnTable of the records, written by write_table_keys and
// write_table_row, its full parts first when it takes parts; any other gets an array of objects.
template <typename R, typename Produce>
CommandOutcome json_list_reply_body(ListForm* form, Produce produce) {
  const bool table = form != nullptr && form->tables_read;
  const bool in_parts = table && form->part_rows > 0 && form->send_part;
  try {
    json::JsonWriter writer;
    std::optional<json::ColumnTable> columns;
    std::string keys;
    if (table) {
      columns.emplace(table_width(std::type_identity<R>{}));
      json::JsonWriter key_writer;
      write_table_keys(key_writer, std::type_identity<R>{});
      keys = key_writer.take();
    }
    writer.begin_array();
    const std::size_t start = writer.text().size();
    std::size_t written = 0;
    auto produced = produce([&](const R& record, std::size_t rows_hint) {
      ++written;
      if (columns) {
        if (columns->rows() == 0) {
          const std::size_t rows_left = rows_hint + 1 > written ? rows_hint + 1 - written : 0;
          columns->expect_rows(in_parts ? std::min(form->part_rows, rows_left) : rows_hint);
        }
        write_table_row(columns->begin_row(), record);
        columns->end_row();
        if (in_parts && columns->rows() == form->part_rows) {
          form->send_part(records::table_text(*columns, keys));
          ++form->parts_sent;
          columns.emplace(table_width(std::type_identity<R>{}));
        }
        return;
      }
      records::write_member(writer, record);
      if (written == 1 && rows_hint > 1) records::reserve_after_first(writer, start, rows_hint - 1);
    });
    if (!produced) return std::unexpected(reject(produced.error()));
    if (!columns) return writer.end_array().take();
    form->wrote_table = true;
    return records::table_text(*columns, keys);
  } catch (const std::exception& error) {
    return std::unexpected(records::json_error_rejection(error));
  }
}

// The reply of a command whose service returns no value (a delete, a reorder).
inline CommandOutcome null_reply_body() { return std::string("null"); }

}  // namespace korvelt
