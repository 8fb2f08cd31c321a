#pragma once
// The one failure value of the system. Every command, service, repository and input
// check returns its result or an AppError; the bridge writes it as {"code","message"}.
// Plain data: safe to copy and move between threads.

#include <expected>
#include <string>
#include <string_view>

namespace korvelt {

struct AppError {
  // One of the eight code words; always a string literal, never built at run time.
  const char* code;
  std::string message;

  static AppError validation(std::string message);
  static AppError setup(std::string message);
  static AppError conflict(std::string message);
  static AppError forbidden(std::string message);
  static AppError keychain(std::string message);
  static AppError host_key(std::string message);
  // "{entity} was not found."
  static AppError not_found(std::string_view entity);
  // "{field} is required."
  static AppError required(std::string_view field_display_name);
  // The fixed database sentence; carries no other text ever.
  static AppError database();

  // Text form: the message alone.
  const std::string& text() const { return message; }

  friend bool operator==(const AppError&, const AppError&);
};

namespace error_code {
inline constexpr const char* kValidation = "VALIDATION";
inline constexpr const char* kSetup = "SETUP";
inline constexpr const char* kConflict = "CONFLICT";
inline constexpr const char* kForbidden = "FORBIDDEN";
inline constexpr const char* kNotFound = "NOT_FOUND";
inline constexpr const char* kDatabase = "DATABASE";
inline constexpr const char* kKeychain = "KEYCHAIN";
inline constexpr const char* kHostKey = "HOST_KEY";
}  // namespace error_code

inline constexpr std::string_view kDatabaseFailureMessage =
    "The local database operation failed. Please try again.";

template <typename T>
using Result = std::expected<T, AppError>;

// Shorthand for returning a failure from a Result-returning function.
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace korvelt
