#pragma once
// The native save-a-file dialog as the core sees it, and the paths the user chose in it.
// A command that writes to a path the page names writes only to a path chosen here, and
// each choice allows one write: a page cannot make the core overwrite a file the user
// never picked. The shell registers the dialog with its GTK picker; tests register their
// own picker. choose() runs on the main thread; take_choice() on any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

class SaveFilePicker {
 public:
  virtual ~SaveFilePicker() = default;
  // Calls `done` once, with the chosen path or nothing when cancelled.
  virtual void pick_save_file(const std::string& suggested_name,
                              std::function<void(std::optional<std::string>)> done) = 0;
};

class SaveDialog {
 public:
  explicit SaveDialog(std::shared_ptr<SaveFilePicker> picker) : picker_(std::move(picker)) {}

  // Asks the user; a chosen path is remembered before `done` sees it.
  void choose(const std::string& suggested_name, std::function<void(std::optional<std::string>)> done);
  // True, once, for a path the user chose; the choice is used up.
  bool take_choice(std::string_view path);

 private:
  std::shared_ptr<SaveFilePicker> picker_;
  std::mutex lock_;
  std::vector<std::string> chosen_;
};

}  // namespace korvelt
