#pragma once
// A checked FTP endpoint: address, user name and password present, port 21 unless given.
// The password is sent exactly as typed; only a blank one is refused. Pure; plain data.

#include <cstdint>
#include <string>

#include "base/app_error.h"
#include "records/file_records.h"

namespace korvelt {

struct FtpTarget {
  std::string address;   // trimmed
  std::string username;  // trimmed
  std::string password;  // as typed: secret, never logged
  std::uint16_t port = 21;
};

Result<FtpTarget> validate_ftp_endpoint(const FileEndpoint& endpoint);

}  // namespace korvelt
