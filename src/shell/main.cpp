// The executable's entry: the logger, the window with its page, the bridge and its
// plug-ins, the setup hook, then the GTK main loop until the window closes.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/asset_table.h"
#include "base/build_config.h"
#include "app/dispatcher.h"
#include "services/lifecycle.h"
#include "services/resources/resource_dir.h"
#include "base/logger.h"
#include "assets/embedded_assets.h"
#include "asset_scheme.h"
#include "bridge.h"
#include "gl_driver_skip.h"
#include "main_thread.h"
#include "main_window.h"
#include "page_extension_dir.h"
#include "program_end.h"
#include "start_failure.h"
#include "window_close.h"
#include "storage/data_directory.h"
#include "plugins/plugins.h"
#include "services/terminal/output_flow.h"

namespace korvelt::shell {

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

// SIGTERM and SIGINT end the program as closing its window does (the main loop ends and
// the exit path stops runs, children and sessions). The watch is removed at once, which
// gives the signal its default back: a second one ends the program outright.
gboolean on_stop_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, build::kProductName);
  webkit_application_info_set_version(info, 1, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), view);
}

void set_window_icon(GtkWindow* window, const AssetTable& assets) {
  const AssetEntry* entry = assets.find("/favicon.png");
  if (entry == nullptr) return;
  auto png = brotli_decompress(entry->compressed);
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

// Events that follow a delivery within this long go with the next one: a flood read a few KiB
// at a time reaches the page in at most one batch per interval.
constexpr std::chrono::milliseconds kEventGathering{8};

// The page's local storage and caches live in the data folder, so KORVELT_DATA_DIR keeps
// a profile (and a test run) apart from every other.
WebKitWebContext* create_web_context() {
  auto folder = resolve_app_data_dir();
  if (!folder) return webkit_web_context_get_default();
  const std::string data = (*folder / "webview").string();
  const std::string cache = (*folder / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One page that never navigates: no back-forward cache, the smallest memory caches.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

int run(int argc, char** argv) {
  log::install(log::options_from_environment());
  log::info(log::target::kApp, "starting Korvelt Terminal");

  // A WebDriver starts the program with its inspector address in the environment; the
  // test asks for automation explicitly as well, so neither alone turns it on.
  const bool automation = has_flag(argc, argv, "--automation") && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  {
    std::optional<GlDriverSkip> gl_skip;
    if (!automation) gl_skip.emplace();  // a driven window keeps GL compositing (see main_window)
    gtk_init(&argc, &argv);
  }

  Bridge* bridge_slot = nullptr;
  auto events = std::make_shared<QueuedEventSink>(
      [&bridge_slot](std::chrono::milliseconds delay) {
        run_on_main_thread_after(delay, [&bridge_slot] {
          if (bridge_slot != nullptr) bridge_slot->deliver_events();
        });
      },
      EventGathering{kEventGathering});
  App app(events);
  // Output is held back for the page's emulator, which acknowledges what it has drawn.
  auto flow = std::make_shared<OutputFlow>();
  app.registry().put(flow);
  Dispatcher dispatcher(app);
  register_all_commands(dispatcher);

  static const AssetTable assets(embedded_asset_entries());
  static const std::string extension_dir = page_extension_dir(executable_dir());
  if (extension_dir.empty()) {
    report_start_failure(page_extension_failure());
    return 1;
  }
  WebKitWebContext* context = create_web_context();
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* web, gpointer) {
                     webkit_web_context_set_web_extensions_directory(web, extension_dir.c_str());
                   }),
                   nullptr);
  register_asset_scheme(context, assets);
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);

  MainWindow main = create_main_window(context, WindowOptions{automation});
  set_window_icon(main.window, assets);
  if (automation) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), main.view);

  Bridge bridge(dispatcher, events, flow);
  bridge_slot = &bridge;
  bridge.attach(main.view);
  // The page would open but show no terminal output, no session state, nothing the core tells it.
  bridge.when_extension_missing([] {
    report_start_failure(page_extension_failure());
    gtk_main_quit();
  });
  add_updater_plugin(bridge, app);
  add_process_plugin(bridge, app, argv);
  add_dialog_plugin(bridge, app, main.window);
  guard_window_close(main.window, bridge);

  // The store first: when it cannot be used, the user sees why instead of the page.
  if (auto setup = setup_app(app); !setup) {
    report_start_failure(setup.error().message);
    return 1;
  }
  load_app_page(main);

  g_signal_connect(main.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     log::info(log::target::kShell, "the window closed; ending the program");
                     gtk_main_quit();
                   }),
                   nullptr);
  g_unix_signal_add(SIGTERM, on_stop_signal, nullptr);
  g_unix_signal_add(SIGINT, on_stop_signal, nullptr);
  gtk_main();
  bridge_slot = nullptr;
  end_program(app);
}

}  // namespace

}  // namespace korvelt::shell

int main(int argc, char** argv) { return korvelt::shell::run(argc, argv); }
