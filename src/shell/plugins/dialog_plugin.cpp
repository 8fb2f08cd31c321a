#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/folder_picker.h"
#include "bridge.h"
#include "plugins.h"
#include "records/json/json_writer.h"

namespace korvelt::shell {

namespace {

class GtkFolderPicker final : public FolderPicker {
 public:
  explicit GtkFolderPicker(GtkWindow* parent) : parent_(parent) {}

  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Choose a folder", parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       auto* finish = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                           path = chosen;
                           g_free(chosen);
                         }
                       }
                       (*finish)(std::move(path));
                       delete finish;
                       g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

 private:
  GtkWindow* parent_;
};

}  // namespace

void add_dialog_plugin(Bridge& bridge, App& app, GtkWindow* parent) {
  app.registry().put<FolderPicker>(std::make_shared<GtkFolderPicker>(parent));
  bridge.add_plugin("dialog.openFolder", [&app](const nlohmann::json&, BridgeReply reply) {
    auto picker = app.registry().find<FolderPicker>();
    picker->pick_folder([reply = std::move(reply)](std::optional<std::string> path) {
      reply(true, path ? json::string_literal(*path) : "null");
    });
  });
}

}  // namespace korvelt::shell
