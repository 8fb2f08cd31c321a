#pragma once
// A long list of records as the page's table: the keys once, then each key's values in row
// order, one array a key (a column). A column whose every value is the same scalar (a null, a
// number, a text) is written as that value alone, so a field most records leave empty costs
// a few bytes instead of one value a record, and the page makes that value once.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/json_writer.h"

namespace korvelt::json {

class ColumnTable {
 public:
  explicit ColumnTable(std::size_t width);

  // How many rows are expected in all (0: not known), so a column's text is made room for
  // once instead of copied at each doubling.
  void expect_rows(std::size_t rows) { expected_rows_ = rows; }

  // The writers of the next record's values, one a column in key order; each takes exactly
  // one value before end_row.
  std::span<JsonWriter> begin_row();
  void end_row();
  std::size_t rows() const { return count_; }

  // {"keys":…,"columns":[…],"count":N}, with `keys_json` (the array of keys) as it is.
  void write(JsonWriter& out, std::string_view keys_json);

 private:
  struct Column {
    std::size_t row_start = 0;
    // While every value so far is this one, only the newest value is held.
    std::string first;
    bool same = true;
  };

  void write_out_column(std::size_t k, std::string value);

  std::vector<JsonWriter> writers_;
  std::vector<Column> columns_;
  std::size_t count_ = 0;
  std::size_t expected_rows_ = 0;
};

}  // namespace korvelt::json
