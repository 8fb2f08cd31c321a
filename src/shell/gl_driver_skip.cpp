#include "gl_driver_skip.h"

#include <EGL/egl.h>

namespace korvelt::shell {

GlDriverSkip::GlDriverSkip() : gdk_gl_("GDK_GL", "disable") {
  // The EGL dispatcher's list of driver files, read once on its first call: one that names
  // no driver leaves it none for the life of the process.
  const ScopedEnvironmentVariable no_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

}  // namespace korvelt::shell
