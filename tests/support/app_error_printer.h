#pragma once
// How a failed check shows an AppError or a Result, and how `<<` writes an AppError into a
// check's message: its code and message, not the object's bytes. The build includes this
// header in every test source, so each one prints them alike.

#include <gtest/gtest.h>

#include <expected>
#include <ostream>

#include "base/app_error.h"

namespace korvelt {

inline std::ostream& operator<<(std::ostream& out, const AppError& error) {
  return out << error.code << ": " << error.message;
}

template <typename T>
void PrintTo(const std::expected<T, AppError>& result, std::ostream* out) {
  if (!result) {
    *out << result.error();
  } else if constexpr (std::is_void_v<T>) {
    *out << "success";
  } else {
    *out << ::testing::PrintToString(*result);
  }
}

}  // namespace korvelt
