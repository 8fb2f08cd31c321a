#include "shell/gl_driver_skip.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace korvelt::shell {
namespace {

constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";

bool equals(const char* name, const char* value) {
  const char* now = std::getenv(name);
  return now != nullptr && value != nullptr ? std::strcmp(now, value) == 0 : now == value;
}

void set_or_unset(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// GTK sees its GL off only while it starts; the EGL driver list is back at once. Whatever the
// user had set comes back, so shells started later see their own values, and EGL then offers
// no display although the machine has a driver. Each case runs in a child of its own, because
// EGL settles on its drivers once per process.
TEST(GlDriverSkipTest, GtkStartsWithoutGlAndEglSettlesOnNoDriverWithTheEnvironmentPutBack) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, nullptr}, {"always", "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}};
  for (const auto& [gdk_gl, vendor_files] : cases) {
    SCOPED_TRACE(gdk_gl == nullptr ? "unset" : "set by the user");
    EXPECT_EXIT(
        {
          set_or_unset("GDK_GL", gdk_gl);
          set_or_unset(kEglVendorFiles, vendor_files);
          bool right = true;
          {
            GlDriverSkip skip;
            right = equals("GDK_GL", "disable") && equals(kEglVendorFiles, vendor_files);
          }
          right = right && equals("GDK_GL", gdk_gl) && equals(kEglVendorFiles, vendor_files);
          std::exit(right && eglGetDisplay(EGL_DEFAULT_DISPLAY) == EGL_NO_DISPLAY ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Without it the same machine offers a display: the case above is not empty by chance.
TEST(GlDriverSkipTest, WithoutItEglOffersADisplay) {
  EXPECT_EXIT(std::exit(eglGetDisplay(EGL_DEFAULT_DISPLAY) != EGL_NO_DISPLAY ? 0 : 1), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace korvelt::shell
