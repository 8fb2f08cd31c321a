#pragma once
// Captures log lines for the life of the object, with the default filter and no colour.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logger.h"

namespace korvelt::testing_support {

class LogCapture {
 public:
  explicit LogCapture(std::optional<std::string> filter = std::nullopt);
  ~LogCapture();

  std::vector<std::string> lines() const;
  // Lines that contain `text`.
  std::vector<std::string> matching(std::string_view text) const;

 private:
  struct Store {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace korvelt::testing_support
