/*
 * Installs a logger whose sink stores each line under a mutex, and on destruction installs one
 * that discards them.
 */
#include "tests/support/log_capture.h"

namespace korvelt::testing_support {

LogCapture::LogCapture(std::optional<std::string> filter) {
  log::LoggerOptions options;
  options.filter = std::move(filter);
  options.color = false;
  // The sink holds its own reference to the store, so a line logged while the capture is being
  // destroyed still has somewhere to go.
  options.line_sink = [store = store_](const std::string& line) {
    std::lock_guard lock(store->mutex);
    store->lines.push_back(line);
  };
  log::install(options);
}

LogCapture::~LogCapture() {
  log::LoggerOptions quiet;
  quiet.color = false;
  quiet.line_sink = [](const std::string&) {};
  log::install(quiet);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(store_->mutex);
  return store_->lines;
}

std::vector<std::string> LogCapture::matching(std::string_view text) const {
  std::vector<std::string> out;
  // Searches the copy from lines(), so logging is not blocked meanwhile.
  for (auto& line : lines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace korvelt::testing_support
