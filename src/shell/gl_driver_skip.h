#pragma once
// The window paints without GL (its hardware acceleration policy is "never"), yet GTK and
// WebKit's side in this process would load the system's GL driver to probe it: a software GL
// costs this process some 25 MB at rest. While a GlDriverSkip lives GTK's GL stays off, and
// EGL settles on no driver when it is made. The environment is put back as it was, so the web
// process (which needs EGL) and the shells started later inherit nothing of it.

#include "base/scoped_environment_variable.h"

namespace korvelt::shell {

class GlDriverSkip {
 public:
  // Before gtk_init, while no other thread runs; ended once gtk_init has read the environment.
  GlDriverSkip();

 private:
  ScopedEnvironmentVariable gdk_gl_;
};

}  // namespace korvelt::shell
