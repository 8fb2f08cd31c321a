#pragma once
// How the FTP side of the file commands words its failures: a context before the
// server's or the system's text, a refusal of a name the page could not carry back said
// as such, and a fault inside a task answered as the task's failure. Any thread.

#include <exception>
#include <string>

#include "base/app_error.h"
#include "base/local_file_error.h"
#include "services/files/ftp/ftp_client.h"

namespace korvelt {

AppError ftp_failure(const std::string& context, const std::string& error);
AppError ftp_failure(const std::string& context, const FtpError& error);

// A server's refusal of a path whose name the page could not carry back says so.
AppError ftp_refusal(AppError error, const std::string& path, const FtpError& reply);

// A local read or write that failed under a transfer.
FtpError ftp_local_failure(const LocalFileError& error);

// Paths holding CR, LF or NUL never reach the control connection.
Result<void> check_ftp_path(const std::string& path);

// A fault inside a task answers as the task's failure, not as a dead command.
template <typename Task>
auto run_ftp_task(Task&& task) -> decltype(task()) {
  try {
    return task();
  } catch (const std::exception& error) {
    return fail(AppError::setup(std::string("FTP task failed: ") + error.what()));
  }
}

}  // namespace korvelt
