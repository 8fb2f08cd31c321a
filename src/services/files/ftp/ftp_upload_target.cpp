/*
 * Carries out the steps of a tree upload on a borrowed FTP client: checking a name, making a
 * folder, sending a file. Failures come back as results with the path in their text.
 */
#include "services/files/ftp/ftp_upload_target.h"


#include "services/files/file_paths.h"
#include "services/files/ftp/ftp_task_errors.h"
#include "services/files/local_file_io.h"

namespace korvelt {

Result<void> FtpUploadTarget::check_name(const std::string& name) {
  if (!is_safe_ftp_argument(name)) return fail(AppError::validation("That file name is not allowed."));
  return {};
}

Result<void> FtpUploadTarget::make_folder(const std::string& remote) {
  const auto exists = [&] { return client_.list(remote, [](std::string_view) { return true; }).has_value(); };
  // A refused creation is accepted when the path can be listed, so an upload into an existing
  // folder goes on.
  if (!client_.make_folder(remote) && !exists()) {
    return fail(AppError::setup("Could not create FTP folder " + remote + "."));
  }
  return {};
}

Result<void> FtpUploadTarget::send_file(const std::filesystem::path& local, const std::string& remote) {
  LocalSourceFile in;
  // Opened before the transfer starts, so an unreadable local file sends nothing to the server.
  if (auto opened = in.open(local); !opened) {
    return fail(local_file_app_error("Could not read " + path_text(local), opened.error()));
  }
  auto stored = client_.store(remote, [&](char* buffer, std::size_t size) -> FtpResult<std::size_t> {
    auto got = in.read(buffer, size);
    if (!got) return std::unexpected(ftp_local_failure(got.error()));
    // A count of 0 is the end of the local file.
    return *got;
  });
  if (!stored) return fail(ftp_failure("Could not upload " + remote, stored.error()));
  return {};
}

}  // namespace korvelt
