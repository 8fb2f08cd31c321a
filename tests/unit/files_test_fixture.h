#pragma once
// Shared pieces of the file-transfer tests: a private folder per test (also used as the
// temporary folder, so staging folders can be counted), file helpers, the core with the
// file commands and small injected limits, and JSON builders for endpoints and items.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <sstream>
#include <string>

#include "services/files/file_transfer_options.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/temp_dir.h"

namespace korvelt::files_test {

namespace fs = std::filesystem;

inline fs::path make_private_dir(const std::string& tag) { return testing_support::make_temp_dir(tag); }

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::size_t staging_folders(const fs::path& temp) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(temp)) {
    if (entry.path().filename().string().starts_with("korvelt-files-")) ++count;
  }
  return count;
}

// Bytes that differ from one offset to the next, so a misplaced chunk shows.
inline std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return out;
}

// The trees the transfer tables send: one large file, or many small ones in folders.
enum class Shape { kLargeFile, kManyFiles };
inline constexpr std::size_t kLargeFileBytes = 32u << 20;
inline constexpr int kManyFiles = 2000;

// The files of a shape, by path below its root, with their bytes.
inline std::vector<std::pair<std::string, std::string>> files_of(Shape shape) {
  if (shape == Shape::kLargeFile) return {{"f32m.bin", pattern_bytes(kLargeFileBytes)}};
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kManyFiles; ++i) {
    files.emplace_back("d" + std::to_string(i % 20) + "/f" + std::to_string(i), "file " + std::to_string(i * 7919));
  }
  return files;
}

inline nlohmann::json local_endpoint(const fs::path& path) { return {{"protocol", "local"}, {"path", path.string()}}; }

inline nlohmann::json item(const std::string& path, const std::string& name, const std::string& kind) {
  return {{"path", path}, {"name", name}, {"kind", kind}};
}

// The core with the file commands; the test's folder is HOME and the temporary folder.
class FilesCore {
 public:
  explicit FilesCore(TransferLimits limits = {}) : dir_(make_private_dir("files-test")) {
    for (const char* name : {"TMPDIR", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    temp_ = dir_ / "tmp";
    home_ = dir_ / "home";
    fs::create_directories(temp_);
    fs::create_directories(home_);
    setenv("TMPDIR", temp_.c_str(), 1);
    setenv("HOME", home_.c_str(), 1);
    auto options = std::make_shared<FileTransferOptions>();
    options->limits = limits;
    options->sftp.connect_limit = std::chrono::seconds(5);
    options->ftp.connect_limit = std::chrono::seconds(5);
    options->ftp.io_limit = std::chrono::seconds(10);
    options_ = options;
    core_ = std::make_unique<testing_support::SshTestCore>();
    core_->app().registry().put(options);
  }
  ~FilesCore() {
    core_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  testing_support::Answer call(std::string_view command, const nlohmann::json& args) {
    return core_->call(command, args.dump());
  }
  // The result of a call that must succeed.
  nlohmann::json ok(std::string_view command, const nlohmann::json& args) {
    const auto answer = call(command, args);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
    return nlohmann::json::parse(answer.body, nullptr, false);
  }
  // The error message of a call that must fail with `code`.
  std::string error(std::string_view command, const nlohmann::json& args, const std::string& code) {
    const auto answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command << " answered " << answer.body;
    const auto body = nlohmann::json::parse(answer.body, nullptr, false);
    if (!body.is_object()) return answer.body;
    EXPECT_EQ(body.value("code", ""), code) << answer.body;
    return body.value("message", "");
  }

  testing_support::SshTestCore& core() { return *core_; }
  FileTransferOptions& options() { return *options_; }
  const fs::path& dir() const { return dir_; }
  const fs::path& temp() const { return temp_; }
  const fs::path& home() const { return home_; }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  fs::path dir_;
  fs::path temp_;
  fs::path home_;
  std::shared_ptr<FileTransferOptions> options_;
  std::unique_ptr<testing_support::SshTestCore> core_;
};

}  // namespace korvelt::files_test
