#pragma once
// Why an SFTP request failed, with the text that tells the user: the path is missing, the
// server refused, a deadline passed, the conversation broke (a reply that does not read,
// a closed channel), or the session had already ended. Callers decide on the kind, never
// on the text. Plain data, and its one conversion to what the user sees.

#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt {

struct SftpError {
  enum class Kind { kMissing, kRefused, kDeadline, kProtocol, kEnded };
  Kind kind = Kind::kProtocol;
  std::string text;

  // The server answered, and said no: the path is not there or may not be used.
  bool is_answer() const { return kind == Kind::kMissing || kind == Kind::kRefused; }
};

// "{context}: {text}": the one sentence of an SFTP failure.
inline std::string sftp_failure_text(std::string_view context, const SftpError& error) {
  return std::string(context) + ": " + error.text;
}

// SETUP with that sentence: how the file commands answer.
inline AppError sftp_app_error(std::string_view context, const SftpError& error) {
  return AppError::setup(sftp_failure_text(context, error));
}

// CONFLICT with that sentence: every failure of deploy's upload over a live session is a
// CONFLICT, as its callers are promised; a deploy run records the sentence alone.
inline AppError sftp_upload_error(std::string_view context, const SftpError& error) {
  return AppError::conflict(sftp_failure_text(context, error));
}

}  // namespace korvelt
