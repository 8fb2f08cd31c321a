#pragma once
// What `build_info` answers: the program's version and that it runs inside the desktop
// shell. Plain data.

#include <string>

namespace korvelt {

struct BuildInfo {
  std::string version;
  bool desktop_shell = true;
};

}  // namespace korvelt
