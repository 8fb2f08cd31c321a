/*
 * Builds each AppError through one helper that pairs a code word with a message. The factories
 * differ in the code they pass and in whether the sentence is the caller's own, built around a
 * name, or fixed.
 */
#include "base/app_error.h"

namespace korvelt {

namespace {
AppError make(const char* code, std::string message) { return AppError{code, std::move(message)}; }
}  // namespace

AppError AppError::validation(std::string m) { return make(error_code::kValidation, std::move(m)); }
AppError AppError::setup(std::string m) { return make(error_code::kSetup, std::move(m)); }
AppError AppError::conflict(std::string m) { return make(error_code::kConflict, std::move(m)); }
AppError AppError::forbidden(std::string m) { return make(error_code::kForbidden, std::move(m)); }
AppError AppError::keychain(std::string m) { return make(error_code::kKeychain, std::move(m)); }
AppError AppError::host_key(std::string m) { return make(error_code::kHostKey, std::move(m)); }

AppError AppError::not_found(std::string_view entity) {
  return make(error_code::kNotFound, std::string(entity) + " was not found.");
}

AppError AppError::required(std::string_view field) {
  return make(error_code::kValidation, std::string(field) + " is required.");
}

AppError AppError::database() {
  return make(error_code::kDatabase, std::string(kDatabaseFailureMessage));
}

bool operator==(const AppError& a, const AppError& b) {
  // The codes are C string pointers, so they are compared as text; comparing the pointers could
  // call two equal codes different.
  return std::string_view(a.code) == std::string_view(b.code) && a.message == b.message;
}

}  // namespace korvelt
