#pragma once
// The native choose-a-folder dialog as the core sees it. The shell registers the GTK
// implementation; tests register their own. `pick_folder` is called on the main thread
// and calls `done` once, with the chosen path or nothing when cancelled.

#include <functional>
#include <optional>
#include <string>

namespace korvelt {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace korvelt
