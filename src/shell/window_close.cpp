/*
 * Holds back the window's delete request while the page is asked, with CloseGate deciding each
 * step. on_delete closes at once, puts a question to the page and starts a timer, or keeps
 * waiting; the page's answer or the timer then settles it. All of them work on one CloseGuard.
 */
#include "window_close.h"

#include <nlohmann/json.hpp>

#include <string>

#include "base/logger.h"
#include "bridge.h"
#include "close_gate.h"

namespace korvelt::shell {

namespace {

struct CloseGuard {
  GtkWindow* window = nullptr;
  Bridge* bridge = nullptr;
  CloseGate gate;
  // Source id of the pending timer, 0 when there is none.
  guint deadline = 0;

  void stop_deadline() {
    if (deadline != 0) g_source_remove(deadline);
    deadline = 0;
  }

  void close_window() {
    stop_deadline();
    // Destroying the widget emits no delete-event, so on_delete is not entered again.
    gtk_widget_destroy(GTK_WIDGET(window));
  }
};

gboolean on_deadline(gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  // The source ends by this function's return value; clearing the id first keeps close_window from
  // removing it a second time.
  guard->deadline = 0;
  if (guard->gate.deadline(guard->gate.question()) == CloseGate::Step::kClose) {
    log::warn(log::target::kShell, "the page did not answer the close request in time");
    guard->close_window();
  }
  return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* guard = static_cast<CloseGuard*>(data);
  switch (guard->gate.request(guard->bridge->listens(kCloseRequestedEvent))) {
    case CloseGate::Step::kClose:
      guard->stop_deadline();
      // FALSE lets GTK go on to destroy the window; TRUE, in the cases below, keeps it open.
      return FALSE;
    case CloseGate::Step::kAskPage:
      // An earlier question's timer goes first, so at most one is pending and `deadline` names it.
      guard->stop_deadline();
      guard->bridge->emit_to_page(kCloseRequestedEvent,
                                  nlohmann::json{{"id", guard->gate.question()}}.dump());
      guard->deadline = g_timeout_add(CloseGate::kPageAnswerMs, on_deadline, guard);
      return TRUE;
    case CloseGate::Step::kWait:
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void guard_window_close(GtkWindow* window, Bridge& bridge) {
  // Lives as long as the program: the window and the bridge are torn down only at its end.
  auto* guard = new CloseGuard{window, &bridge, {}, 0};
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), guard);
  bridge.add_plugin("window.closeAnswer", [guard](const nlohmann::json& message, BridgeReply reply) {
    const auto* answer = string_field(message, "answer");
    const auto id = message.is_object() ? message.find("id") : message.end();
    // The id must be a non-negative integer: 7 passes, while -1, 1.5 and "7" are malformed.
    if (answer == nullptr || id == message.end() || !id->is_number_unsigned()) return reply_malformed(reply);
    const CloseGate::Answered answered = guard->gate.answer(id->get<std::uint64_t>(), *answer);
    if (answered.stops_deadline) guard->stop_deadline();
    reply(true, "null");
    // Comes last because it destroys the window and the widgets in it; the reply has been given by
    // then.
    if (answered.step == CloseGate::Step::kClose) guard->close_window();
  });
}

}  // namespace korvelt::shell
