#pragma once
// An environment variable set for the life of the object, then put back as it was: its old
// value, or unset again if it had none. setenv is not safe beside threads that read the
// environment: make these only while no other thread runs, or none that reads it.

#include <optional>
#include <string>

namespace korvelt {

class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::string& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace korvelt
