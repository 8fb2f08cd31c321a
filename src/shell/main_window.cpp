/*
 * Builds the GTK window around one WebKit view and keeps that view on the application page.
 * create_main_window sizes the window, configures the view and connects the policy handler before
 * anything loads; load_app_page then starts the first navigation and shows the window.
 * Navigations, that first one included, go through the handler, which admits application addresses
 * and passes web and mail links to the desktop only when a user gesture caused them.
 */
#include "main_window.h"

#include <string_view>

#include "base/build_config.h"
#include "asset_scheme.h"

namespace korvelt::shell {

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;
constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 560;

bool is_app_uri(const char* uri) { return uri != nullptr && g_str_has_prefix(uri, kAppOrigin); }

// Null and other schemes give false, so a file: link, for example, is not handed to the desktop.
bool opens_outside(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("mailto:");
}

void open_in_browser(const char* uri) {
  if (opens_outside(uri)) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are left to WebKit: FALSE means its default handling applies.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Without a user gesture the navigation is simply dropped, so page script cannot open the
  // browser by itself.
  if (webkit_navigation_action_is_user_gesture(action)) open_in_browser(uri);
  return TRUE;
}

}  // namespace

MainWindow create_main_window(WebKitWebContext* context, const WindowOptions& options) {
  MainWindow main;
  main.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(main.window, build::kProductName);
  gtk_window_set_default_size(main.window, kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(main.window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  // Both the context and the automation flag can be set only at construction, hence g_object_new
  // with properties rather than setters afterwards.
  main.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                           nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(main.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page draws text and flat panels; compositing it through GL (often a software GL)
  // costs the web process over 100 MB at rest and buys nothing a terminal shows. A driven
  // window keeps it: WebKit's automation screenshots hang on an uncomposited page with a
  // dialog open (the benches set WEBKIT_DISABLE_COMPOSITING_MODE to measure as users run).
  if (!options.automation) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(main.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // The container takes over the view's floating reference, so destroying the window also destroys
  // the view; MainWindow only borrows both pointers.
  gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.view));
  return main;
}

void load_app_page(const MainWindow& main) {
  webkit_web_view_load_uri(main.view, kAppOrigin);
  gtk_widget_show_all(GTK_WIDGET(main.window));
}

}  // namespace korvelt::shell
