#pragma once
// What the file commands work with: the store's pool (saved hosts and their trusted
// keys), the secret store (private keys), and the time and size limits. The limits are
// a shared object that tests register with small values; without one the defaults hold.
// Borrowed for the length of one command; read-only.

#include <memory>

#include "app/exit_set.h"
#include "services/files/ftp/ftp_timings.h"
#include "services/files/transfer_limits.h"
#include "services/ssh/sftp/sftp_connection.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class SecretStore;

struct FileTransferOptions {
  SftpTimings sftp;
  FtpTimings ftp;
  TransferLimits limits;
  // The program's exit set: its connections end at the exit, and none opens after.
  std::shared_ptr<ExitSet> exits;
};

struct FileServices {
  const db::DbPool& pool;
  const SecretStore& secrets;
  const FileTransferOptions& options;
};

}  // namespace korvelt
