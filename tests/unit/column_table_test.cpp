// The page's table of a long list: each key's values as a column, and a column whose every
// value is the same scalar written as that value alone.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/json/column_table.h"

namespace korvelt::json {
namespace {

// Each row is the JSON text of its two values, written as a record's values are.
std::string table_of(const std::vector<std::vector<std::string>>& rows, std::size_t expected_rows = 0) {
  ColumnTable table(2);
  table.expect_rows(expected_rows);
  for (const auto& row : rows) {
    auto writers = table.begin_row();
    for (std::size_t k = 0; k < row.size(); ++k) writers[k].raw(row[k]);
    table.end_row();
  }
  JsonWriter out;
  table.write(out, R"(["a","b"])");
  return out.take();
}

TEST(ColumnTableTest, WritesColumnsAndSharedValuesOnce) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"no rows", {}, R"({"keys":["a","b"],"columns":[[],[]],"count":0})"},
      {"one row: every value is shared", {{R"("x")", "null"}}, R"({"keys":["a","b"],"columns":["x",null],"count":1})"},
      {"a column that differs late keeps every earlier value",
       {{"1", "null"}, {"1", "null"}, {"1", "null"}, {"2", "null"}},
       R"({"keys":["a","b"],"columns":[[1,1,1,2],null],"count":4})"},
      {"a column that differs at once", {{R"("p")", "0"}, {R"("q")", "0"}},
       R"({"keys":["a","b"],"columns":[["p","q"],0],"count":2})"},
      {"arrays and objects stay one a row even when equal", {{"[]", "{}"}, {"[]", "{}"}},
       R"({"keys":["a","b"],"columns":[[[],[]],[{},{}]],"count":2})"},
      {"a text equal but for its end is no shared value", {{R"("ab")", "1"}, {R"("abc")", "1"}},
       R"({"keys":["a","b"],"columns":[["ab","abc"],1],"count":2})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_of(c.rows), c.table) << c.name;
    EXPECT_EQ(table_of(c.rows, c.rows.size()), c.table) << c.name << " (rows expected)";
  }
}

// The expected count comes from an earlier list: one far beyond this list, or a first value far
// longer than the rest, asks for no more room than a column may take at once.
TEST(ColumnTableTest, RoomForAColumnIsBoundedWhateverTheExpectedCount) {
  const std::string long_text = "\"" + std::string(1 << 20, 'x') + "\"";
  for (const std::size_t expected : {std::size_t{1} << 40, std::numeric_limits<std::size_t>::max()}) {
    EXPECT_EQ(table_of({{long_text, "1"}, {R"("y")", "1"}}, expected),
              R"({"keys":["a","b"],"columns":[[)" + long_text + R"(,"y"],1],"count":2})");
  }
}

}  // namespace
}  // namespace korvelt::json
