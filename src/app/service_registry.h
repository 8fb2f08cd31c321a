#pragma once
// The shared service objects, one per type, registered by the setup hook on the main
// thread and then only read (from any thread). Lookups may find nothing, so commands
// can report a service that is not in place.

#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace korvelt {

class ServiceRegistry {
 public:
  // Each type is registered once; a second registration is ignored and returns false.
  template <typename T>
  bool put(std::shared_ptr<T> object) {
    std::unique_lock lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  template <typename T>
  std::shared_ptr<T> find() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::any> objects_;
};

}  // namespace korvelt
