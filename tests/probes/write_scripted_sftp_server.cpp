// Writes the tests' misbehaving SFTP server (scripted_sftp_server.h) into a folder and prints
// the command line that runs it, for the window flows whose sshd serves it as its "sftp"
// subsystem. Its behaviour is what the flow writes into folder/mode.
//
// Argument: the folder, which must exist.

#include <filesystem>
#include <iostream>

#include "tests/support/scripted_sftp_server.h"

int main(int argc, char** argv) {
  if (argc != 2 || !std::filesystem::is_directory(argv[1])) {
    std::cerr << "usage: write_scripted_sftp_server FOLDER\n";
    return 2;
  }
  std::cout << korvelt::testing_support::scripted_sftp_server_command(argv[1]) << "\n";
  return std::cout ? 0 : 1;
}
