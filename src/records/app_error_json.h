#pragma once
// The written forms of an AppError: the JSON rejection payload the bridge sends and the
// debug text the log shows. Pure functions.

#include <string>

#include "base/app_error.h"

namespace korvelt::records {

// Exactly "code" then "message".
std::string app_error_json(const AppError& error);
// AppError { code: "...", message: "..." }.
std::string app_error_debug_text(const AppError& error);

}  // namespace korvelt::records
