#pragma once
// The one reader of stored rows: a record's columns are listed once, in
// SELECT order, each with its member, and both the SELECT column list and the decoding of
// a row walk that list, so the two cannot drift apart. Pure; safe from any thread.
//
//   constexpr std::tuple kRunbookColumns{stored("id", &Runbook::id), stored("tags", &Runbook::tags)};
//   pool.fetch_all("SELECT " + column_list(kRunbookColumns) + " FROM ai_runbooks", decode_with(kRunbookColumns));
//
// By member type: text, optional text (NULL is absent), integer, optional integer, bool
// (any non-zero integer is true) and a list of texts kept as JSON text, which reads as the
// empty list unless it is an array of strings. Any other member is kept as text and read
// by the function its column names (`stored_as`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "storage/json_columns.h"
#include "storage/sqlite/connection.h"

namespace korvelt {

template <typename R, typename M>
struct StoredColumn {
  using Record = R;
  std::string_view name;
  M R::*member;
  bool null_as_empty = false;  // a text member whose column may hold NULL
};

template <typename R, typename M>
struct StoredTextColumn {
  using Record = R;
  std::string_view name;
  M R::*member;
  M (*read)(std::string_view text);
};

template <typename R, typename M>
constexpr StoredColumn<R, M> stored(std::string_view name, M R::*member) {
  return {name, member};
}

// A text column that may be NULL although the record keeps plain text: NULL reads as "".
template <typename R>
constexpr StoredColumn<R, std::string> stored_or_empty(std::string_view name, std::string R::*member) {
  return {name, member, true};
}

// A member kept as text in its column and read from it by `read`.
template <typename R, typename M>
constexpr StoredTextColumn<R, M> stored_as(std::string_view name, M R::*member, M (*read)(std::string_view)) {
  return {name, member, read};
}

namespace stored_detail {

template <typename R, typename M>
M read_column(db::RowReader& row, const StoredColumn<R, M>& column) {
  if constexpr (std::is_same_v<M, std::string>) {
    return column.null_as_empty ? row.optional_text(column.name).value_or("") : row.text(column.name);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    return row.optional_text(column.name);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return row.integer(column.name);
  } else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
    return row.optional_integer(column.name);
  } else if constexpr (std::is_same_v<M, bool>) {
    return row.integer(column.name) != 0;
  } else {
    static_assert(std::is_same_v<M, std::vector<std::string>>, "no stored form for this member type");
    return read_text_list(row.text(column.name)).value_or(std::vector<std::string>{});
  }
}

template <typename R, typename M>
M read_column(db::RowReader& row, const StoredTextColumn<R, M>& column) {
  return column.read(row.text(column.name));
}

}  // namespace stored_detail

// "id, title, …" in list order.
template <typename... Columns>
std::string column_list(const std::tuple<Columns...>& columns) {
  std::string out;
  std::apply([&out](const auto&... column) { ((out += (out.empty() ? "" : ", "), out += column.name), ...); },
             columns);
  return out;
}

// The row decoder that fetch_all and fetch_optional take.
template <typename... Columns>
auto decode_with(const std::tuple<Columns...>& columns) {
  using Record = typename std::tuple_element_t<0, std::tuple<Columns...>>::Record;
  return [&columns](db::RowReader& row) -> db::DbResult<Record> {
    Record record;
    std::apply([&](const auto&... column) { ((record.*column.member = stored_detail::read_column(row, column)), ...); },
               columns);
    return row.finish(std::move(record));
  };
}

}  // namespace korvelt
