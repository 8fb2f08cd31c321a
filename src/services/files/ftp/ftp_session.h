#pragma once
// One logged-in FTP connection for one task: connected within the connect limit, greeted,
// logged in and in binary mode; FtpSession sends QUIT when the task is over, whatever its
// outcome. Blocking; the task's thread owns it.

#include <memory>

#include "app/exit_set.h"
#include "base/app_error.h"
#include "services/files/ftp/ftp_client.h"
#include "services/files/ftp_target.h"

namespace korvelt {

// The client joins `exits`: the program's exit ends its connections.
Result<FtpClient> ftp_connect(const FtpTarget& target, const FtpTimings& timings, std::shared_ptr<ExitSet> exits);

class FtpSession {
 public:
  explicit FtpSession(FtpClient client) : client_(std::move(client)) {}
  ~FtpSession() { client_.quit(); }
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;
  FtpClient* operator->() { return &client_; }
  FtpClient& client() { return client_; }

 private:
  FtpClient client_;
};

}  // namespace korvelt
