/*
 * Turns the entered endpoint into connection data, or answers with the first field to correct:
 * address, user name, password, then port.
 */
#include "services/files/ftp_target.h"

#include "base/text.h"

namespace korvelt {

Result<FtpTarget> validate_ftp_endpoint(const FileEndpoint& endpoint) {
  const std::string address = trim_text(endpoint.address.value_or(""));
  if (address.empty()) return fail(AppError::validation("Enter the FTP server address."));
  const std::string username = trim_text(endpoint.username.value_or(""));
  if (username.empty()) return fail(AppError::validation("Enter the FTP username."));
  if (trim_text(endpoint.password.value_or("")).empty()) return fail(AppError::validation("Enter the FTP password."));
  if (endpoint.port && *endpoint.port == 0) return fail(AppError::validation("FTP port must be between 1 and 65535."));
  // The blank test above has refused an absent password, so it can be dereferenced here. An absent
  // port becomes 21, whereas an explicit 0 was refused.
  return FtpTarget{address, username, *endpoint.password, endpoint.port.value_or(21)};
}

}  // namespace korvelt
