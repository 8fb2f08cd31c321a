/*
 * Remembers each path the picker returns and lets take_choice use it up; a cancelled dialog leaves
 * nothing behind.
 */
#include "app/save_dialog.h"

#include <algorithm>

namespace korvelt {

void SaveDialog::choose(const std::string& suggested_name, std::function<void(std::optional<std::string>)> done) {
  picker_->pick_save_file(suggested_name, [this, done = std::move(done)](std::optional<std::string> path) {
    if (path) {
      std::lock_guard guard(lock_);
      chosen_.push_back(*path);
    }
    done(std::move(path));
  });
}

bool SaveDialog::take_choice(std::string_view path) {
  std::lock_guard guard(lock_);
  const auto found = std::ranges::find(chosen_, path);
  if (found == chosen_.end()) return false;
  // Erases one entry only, so a path chosen twice can be taken twice.
  chosen_.erase(found);
  return true;
}

}  // namespace korvelt
