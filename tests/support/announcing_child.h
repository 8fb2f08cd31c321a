#pragma once
// A peer process a test starts (a server on 127.0.0.1) that says on its standard output
// when it is ready, such as the port it listens on. The test waits for that line, with a
// limit that allows for a loaded machine, instead of sleeping. The child's group is killed
// when this is dropped.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/process/subprocess.h"

namespace korvelt::testing_support {

class AnnouncingChild {
 public:
  explicit AnnouncingChild(ChildLaunch launch) {
    launch.on_output = [this](OutputStream stream, std::string_view chunk) {
      if (stream != OutputStream::kStdout) return;
      std::lock_guard lock(mutex_);
      printed_.append(chunk);
      printed_changed_.notify_all();
    };
    auto child = Subprocess::spawn(std::move(launch));
    if (child) child_ = std::move(*child);
  }

  // The rest of the first whole line that begins with `prefix`, or nothing when none came
  // within `limit` (or the child did not start).
  std::optional<std::string> line_after(std::string_view prefix, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    printed_changed_.wait_for(lock, limit, [&] {
      found = find_line(prefix);
      return !child_ || found.has_value();
    });
    return found;
  }

 private:
  std::optional<std::string> find_line(std::string_view prefix) const {
    for (std::size_t start = 0; start < printed_.size();) {
      const auto end = printed_.find('\n', start);
      if (end == std::string::npos) return std::nullopt;
      const std::string_view line(printed_.data() + start, end - start);
      if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
      start = end + 1;
    }
    return std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable printed_changed_;
  std::string printed_;
  std::unique_ptr<Subprocess> child_;  // last: its reader thread ends before the rest goes
};

}  // namespace korvelt::testing_support
