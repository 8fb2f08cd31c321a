/*
 * Columns grow side by side, one open JSON array a writer: begin_row notes where each text ends,
 * the caller appends one value to each, and end_row takes the new value back while it equals the
 * column's first. The first different value makes write_out_column rebuild the array in full.
 * write closes those arrays in place, so it comes once, after the last row.
 */
#include "records/json/column_table.h"

#include <algorithm>

namespace korvelt::json {

namespace {

// Room made for one column at once; a longer one grows as it needs.
constexpr std::size_t kMostReservedPerColumn = std::size_t{16} << 20;

// Lists and objects stay out: a lone `[]` in the output would read as a column's own array.
bool is_scalar(std::string_view value) { return !value.empty() && value.front() != '[' && value.front() != '{'; }

}  // namespace

ColumnTable::ColumnTable(std::size_t width) : writers_(width), columns_(width) {
  for (auto& writer : writers_) writer.begin_array();
}

std::span<JsonWriter> ColumnTable::begin_row() {
  for (std::size_t k = 0; k < writers_.size(); ++k) columns_[k].row_start = writers_[k].text().size();
  return writers_;
}

void ColumnTable::end_row() {
  for (std::size_t k = 0; k < writers_.size(); ++k) {
    Column& column = columns_[k];
    if (!column.same) continue;
    std::string_view value = std::string_view(writers_[k].text()).substr(column.row_start);
    if (!value.empty() && value.front() == ',') value.remove_prefix(1);
    if (count_ == 0 ? is_scalar(value) : value == column.first) {
      if (count_ == 0) column.first = value;
      writers_[k].truncate(column.row_start);
      continue;
    }
    // With null, null, 5 the third row lands here with count_ 2, and the column becomes null,
    // null, 5.
    write_out_column(k, std::string(value));
  }
  ++count_;
}

// The column's values so far, all `first`, then `value`, as a column of its own from now on.
void ColumnTable::write_out_column(std::size_t k, std::string value) {
  Column& column = columns_[k];
  column.same = false;
  JsonWriter writer;
  writer.reserve_values(std::max(column.first.size(), value.size()) + 1, std::max(expected_rows_, count_ + 1),
                        kMostReservedPerColumn);
  writer.begin_array();
  for (std::size_t row = 0; row < count_; ++row) writer.raw(column.first);
  writer.raw(value);
  writers_[k] = std::move(writer);
  column.first.clear();
}

void ColumnTable::write(JsonWriter& out, std::string_view keys_json) {
  std::size_t size = keys_json.size() + 64;
  for (std::size_t k = 0; k < writers_.size(); ++k) size += writers_[k].text().size() + columns_[k].first.size() + 1;
  out.reserve_more(size);
  out.begin_object().field_key("keys").raw(keys_json).field_key("columns").begin_array();
  for (std::size_t k = 0; k < writers_.size(); ++k) {
    // With no rows `same` still holds but `first` is empty, so the empty array is written instead.
    if (count_ > 0 && columns_[k].same) {
      out.raw(columns_[k].first);
    } else {
      writers_[k].end_array();
      out.raw(writers_[k].text());
    }
  }
  out.end_array().field_key("count").value(static_cast<std::uint64_t>(count_)).end_object();
}

}  // namespace korvelt::json
