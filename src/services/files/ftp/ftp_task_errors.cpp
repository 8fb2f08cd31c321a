/*
 * Builds the errors that FTP tasks answer with, putting context before the server's text or
 * replacing it when the name itself explains the refusal.
 */
#include "services/files/ftp/ftp_task_errors.h"

#include "services/files/file_paths.h"

namespace korvelt {

AppError ftp_failure(const std::string& context, const std::string& error) {
  return AppError::setup(context + ": " + error);
}

AppError ftp_failure(const std::string& context, const FtpError& error) { return ftp_failure(context, error.text); }

AppError ftp_refusal(AppError error, const std::string& path, const FtpError& reply) {
  if (reply.is_final_answer() && may_be_unreadable_remote_name(path)) return unreadable_remote_name(path);
  return error;
}

FtpError ftp_local_failure(const LocalFileError& error) {
  // Only the description survives here; a caller that needs the local error's kind has to look
  // before converting.
  return {FtpError::Kind::kProtocol, error.description()};
}

Result<void> check_ftp_path(const std::string& path) {
  if (!is_safe_ftp_argument(path)) return fail(AppError::validation("That path is not allowed."));
  return {};
}

}  // namespace korvelt
