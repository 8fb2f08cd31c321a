#pragma once
// Closing the main window goes through the page first when the page listens for it: the page
// knows the live sessions and whether the user wants to be asked, and answers "close", "keep"
// or "asking" (the user is being asked). A page that does not answer in time never keeps the
// window open (see CloseGate).

#include <gtk/gtk.h>

namespace korvelt::shell {

class Bridge;

inline constexpr const char* kCloseRequestedEvent = "window:close-requested";

void guard_window_close(GtkWindow* window, Bridge& bridge);

}  // namespace korvelt::shell
