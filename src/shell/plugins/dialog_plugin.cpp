/*
 * Gives the page native folder and save dialogs, and puts a folder picker and a SaveDialog in the
 * App's registry. A bridge call reaches a picker, which builds a GTK chooser and hands it to
 * run_chooser; the response signal later runs the callback, which replies with the path as a JSON
 * string or with null. Showing the chooser does not block: the call returns, and the answer comes
 * from the main loop.
 */
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/folder_picker.h"
#include "app/save_dialog.h"
#include "bridge.h"
#include "plugins.h"
#include "records/json/json_writer.h"

namespace korvelt::shell {

namespace {

using ChosenPath = std::function<void(std::optional<std::string>)>;

// Shows a native chooser and calls `done` once with the accepted file name.
void run_chooser(GtkFileChooserNative* chooser, ChosenPath done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The signal can carry only a raw pointer, so the callback moves to the heap and belongs to the
  // response handler, which deletes it after its single use.
  auto* callback = new ChosenPath(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* finish = static_cast<ChosenPath*>(data);
                     std::optional<std::string> path;
                     // Cancelling or closing the dialog leaves the path empty, and so does an
                     // accepted choice for which GTK has no local file name.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         path = chosen;
                         g_free(chosen);
                       }
                     }
                     (*finish)(std::move(path));
                     delete finish;
                     // Releases the reference received when the chooser was created. It has to
                     // last until the response, since a native dialog is not kept alive by its
                     // parent window.
                     g_object_unref(dialog);
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

class GtkFolderPicker final : public FolderPicker {
 public:
  explicit GtkFolderPicker(GtkWindow* parent) : parent_(parent) {}

  void pick_folder(ChosenPath done) override {
    run_chooser(gtk_file_chooser_native_new("Choose a folder", parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                            "_Select", "_Cancel"),
                std::move(done));
  }

 private:
  GtkWindow* parent_;
};

class GtkSaveFilePicker final : public SaveFilePicker {
 public:
  explicit GtkSaveFilePicker(GtkWindow* parent) : parent_(parent) {}

  void pick_save_file(const std::string& suggested_name, ChosenPath done) override {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Save as", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    // GTK itself asks before accepting the name of an existing file, so an accepted path may name
    // a file that is to be replaced.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!suggested_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
    run_chooser(chooser, std::move(done));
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
      // A cancelled dialog is a successful call with null as its result, not a failure; the save
      // call answers the same way.
      reply(true, path ? json::string_literal(*path) : "null");
    });
  });
  auto save_dialog = std::make_shared<SaveDialog>(std::make_shared<GtkSaveFilePicker>(parent));
  app.registry().put(save_dialog);
  bridge.add_plugin("dialog.saveFile", [save_dialog](const nlohmann::json& args, BridgeReply reply) {
    // Arguments that are not an object, a missing name and a name that is not a string all give an
    // empty suggestion; the dialog still opens.
    const auto name = args.is_object() ? args.find("suggestedName") : args.end();
    const std::string suggested = name != args.end() && name->is_string() ? name->get<std::string>() : std::string();
    save_dialog->choose(suggested, [reply = std::move(reply)](std::optional<std::string> path) {
      reply(true, path ? json::string_literal(*path) : "null");
    });
  });
}

}  // namespace korvelt::shell
