#pragma once
// The native half of the command-and-event bridge: one WebKit script-message handler with
// replies for calls from the page, and batches of events sent as messages to the page
// extension. Lives on the main thread; replies and events may be produced on any thread and
// are marshalled here.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/event_sink.h"
#include "bridge_reply.h"

namespace korvelt {
class Dispatcher;
class OutputFlow;
}

namespace korvelt::shell {

using PluginCall = std::function<void(const nlohmann::json& message, BridgeReply reply)>;

// Answers a call whose envelope is not what its kind needs (a field missing or of the wrong type).
void reply_malformed(const BridgeReply& reply);
// The envelope's text field `key`, or null when the envelope is not an object or the field
// is absent or not a string.
const std::string* string_field(const nlohmann::json& message, std::string_view key);

class Bridge {
 public:
  Bridge(const Dispatcher& dispatcher, std::shared_ptr<QueuedEventSink> events, std::shared_ptr<OutputFlow> flow);
  ~Bridge();

  // Installs the page script and the message handler on the view's content manager.
  void attach(WebKitWebView* view);
  void add_plugin(std::string kind, PluginCall call);

  // Called when a loaded page has no extension to hand it events (main thread only).
  void when_extension_missing(std::function<void()> handler) { extension_missing_ = std::move(handler); }

  // Whether the page listens for `event` (main thread only).
  bool listens(std::string_view event) const;
  // Queues an event for the page, delivered as the core's are.
  void emit_to_page(std::string_view name, std::string payload_json);

  // Runs a script in the page (main thread only).
  void run_page_script(const std::string& script);
  // Sends the queued events to the page in batches of bounded size, one per main loop turn,
  // so the loop serves input and the page's calls in between (main thread only).
  void deliver_events();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_ping_answered(GObject* view, GAsyncResult* result, gpointer self);

  void handle(const std::string& text, BridgeReply reply, std::shared_ptr<ListForm> list_form);
  void acknowledge_output(const nlohmann::json& message, BridgeReply reply);
  void take_list_in_parts(const nlohmann::json& message, ListForm& list_form);
  void send_reply_part(std::uint64_t page, std::uint64_t call_id, std::string part);
  bool from_app_page() const;

  const Dispatcher& dispatcher_;
  std::shared_ptr<QueuedEventSink> events_;
  std::shared_ptr<OutputFlow> flow_;
  WebKitWebView* view_ = nullptr;
  GCancellable* pings_ = g_cancellable_new();
  std::function<void()> extension_missing_;
  std::map<std::string, PluginCall> plugins_;
  // Event name -> number of page listeners; events nobody listens to are not sent.
  std::map<std::string, int, std::less<>> listening_;
  // Counts the pages loaded: a part of a list goes only to the page that asked for it.
  std::uint64_t page_ = 0;
  // Work handed to the main thread finds the bridge through this, cleared when it ends.
  std::shared_ptr<Bridge*> alive_ = std::make_shared<Bridge*>(this);
};

}  // namespace korvelt::shell
