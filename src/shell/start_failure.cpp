/*
 * Writes the failure to standard error first, then shows it in a modal error dialog and waits for
 * that to close.
 */
#include "start_failure.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "base/build_config.h"

namespace korvelt::shell {

void report_start_failure(std::string_view sentence) {
  // A string_view need not end in a null byte, which the C calls below require.
  const std::string text(sentence);
  std::fprintf(stderr, "%s could not start: %s\n", build::kProductName, text.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "%s could not start", build::kProductName);
  // Passed as an argument, not as the format, so a percent sign in the sentence is shown as it
  // stands.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), build::kProductName);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // Runs a main loop of its own, so the dialog works before the program's loop has started.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace korvelt::shell
