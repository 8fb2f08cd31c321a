#pragma once
// The file browser's commands: files_list, files_mkdir, files_delete, files_transfer,
// sftp_list_directory and sftp_read_file. They run on the blocking pool: a copy of
// thousands of files never holds a command worker.

namespace korvelt {

class Dispatcher;

void register_files_commands(Dispatcher& dispatcher);

}  // namespace korvelt
