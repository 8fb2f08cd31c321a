#pragma once
// The one main window and its web view, built from the build-time configuration. The view
// only ever shows the application page; links to other sites open in the user's browser.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvelt::shell {

struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

struct WindowOptions {
  // Started by a WebDriver: the view accepts automation.
  bool automation = false;
};

MainWindow create_main_window(WebKitWebContext* context, const WindowOptions& options);
void load_app_page(const MainWindow& main);

}  // namespace korvelt::shell
