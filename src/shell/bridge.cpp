#include "bridge.h"

#include <nlohmann/json.hpp>
#include <string.h>

#include "app/dispatcher.h"
#include "base/secret_text.h"
#include "base/logger.h"
#include "asset_scheme.h"
#include "bridge_script.h"
#include "event_frames.h"
#include "main_thread.h"
#include "page_extension/page_messages.h"
#include "records/json/json_writer.h"
#include "services/terminal/output_flow.h"

namespace korvelt::shell {

namespace {

constexpr const char* kHandlerName = "korvelt";
// Most event payload and output sent to the page in one batch.
constexpr std::size_t kEventBatchBudget = 512 * 1024;
// Rows of a long list sent to the page ahead of its reply at once, so the page reads the
// first while the rest are read from the store.
constexpr std::size_t kReplyPartRows = 1024;

// The bytes as a byte string, held (not copied) until the message that carries them is sent.
GVariant* byte_string(std::string bytes) {
  auto* held = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(held->data(), held->size(),
                                            [](gpointer text) { delete static_cast<std::string*>(text); }, held);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, data, TRUE);
  g_bytes_unref(data);
  return variant;
}

}  // namespace

void reply_malformed(const BridgeReply& reply) {
  reply(false, json::string_literal("The desktop bridge received a malformed call."));
}

const std::string* string_field(const nlohmann::json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

Bridge::Bridge(const Dispatcher& dispatcher, std::shared_ptr<QueuedEventSink> events,
               std::shared_ptr<OutputFlow> flow)
    : dispatcher_(dispatcher), events_(std::move(events)), flow_(std::move(flow)) {}

Bridge::~Bridge() {
  *alive_ = nullptr;
  g_cancellable_cancel(pings_);
  g_object_unref(pings_);
}

void Bridge::attach(WebKitWebView* view) {
  view_ = view;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-with-reply-received::korvelt", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void Bridge::add_plugin(std::string kind, PluginCall call) { plugins_[std::move(kind)] = std::move(call); }

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  // A loaded page's extension is asked whether it is there to hand the page its events.
  if (event == WEBKIT_LOAD_FINISHED && bridge->from_app_page()) {
    webkit_web_view_send_message_to_page(bridge->view_, webkit_user_message_new(kPingMessage, nullptr), bridge->pings_,
                                         on_ping_answered, bridge);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new page starts without listeners; the core's sessions carry on, and output the old
  // page never drew no longer holds them back.
  bridge->listening_.clear();
  bridge->flow_->forget_all();
  ++bridge->page_;
}

void Bridge::on_ping_answered(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (answer != nullptr) g_object_unref(answer);
  // Only a message nobody took says the extension is missing; a page that went away says nothing.
  const bool missing = error != nullptr && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR,
                                                           WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
  if (error != nullptr) g_error_free(error);
  if (!missing) return;
  auto* bridge = static_cast<Bridge*>(self);
  log::error(log::target::kShell, "the page extension did not answer; the page gets no events");
  if (bridge->extension_missing_) bridge->extension_missing_();
}

bool Bridge::from_app_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && g_str_has_prefix(uri, kAppOrigin);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self_pointer) {
  auto* self = static_cast<Bridge*>(self_pointer);
  // The page script reads lists written as tables.
  auto list_form = std::make_shared<ListForm>(ListForm{.tables_read = true});
  BridgeReply answer = make_reply(reply, list_form);
  if (!self->from_app_page()) {
    answer(false, json::string_literal("The desktop bridge only serves the application page."));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reply_malformed(answer);
    return TRUE;
  }
  // The message may carry a password: the raw text is overwritten as soon as it is parsed.
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  ::explicit_bzero(raw, text.size());
  g_free(raw);
  // Nothing thrown may unwind into GTK; the call is answered once whatever happens.
  try {
    self->handle(text, answer, list_form);
  } catch (const std::exception& error) {
    log::error(log::target::kShell, "bridge call failed", {{"error", error.what()}});
    reply_malformed(answer);
  } catch (...) {
    log::error(log::target::kShell, "bridge call failed");
    reply_malformed(answer);
  }
  wipe_secret(text);
  return TRUE;
}

void Bridge::handle(const std::string& text, BridgeReply reply, std::shared_ptr<ListForm> list_form) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  const auto* kind = string_field(message, "kind");
  if (kind == nullptr) return reply_malformed(reply);
  if (*kind == "invoke") {
    const auto* command = string_field(message, "command");
    if (command == nullptr) return reply_malformed(reply);
    // The arguments go on as parsed; the dispatcher holds every command to one depth rule.
    auto args_it = message.find("args");
    nlohmann::json args = args_it == message.end() ? nlohmann::json::object() : std::move(*args_it);
    take_list_in_parts(message, *list_form);
    if (!dispatcher_.dispatch_parsed(*command, std::move(args), reply, std::move(list_form))) {
      reply(false, json::string_literal("Command " + *command + " not found"));
    }
    return;
  }
  if (*kind == "output.ack") {
    acknowledge_output(message, std::move(reply));
    return;
  }
  if (*kind == "listen" || *kind == "unlisten") {
    const auto* event = string_field(message, "event");
    if (event == nullptr) return reply_malformed(reply);
    int& count = listening_[*event];
    count = *kind == "listen" ? count + 1 : std::max(0, count - 1);
    reply(true, "null");
    return;
  }
  const auto plugin = plugins_.find(*kind);
  if (plugin == plugins_.end()) {
    reply(false, json::string_literal("The desktop bridge has no service named " + *kind + "."));
    return;
  }
  plugin->second(message, std::move(reply));
}

// The page's emulator has drawn `bytes` of a terminal's output.
void Bridge::acknowledge_output(const nlohmann::json& message, BridgeReply reply) {
  const auto* id = string_field(message, "terminalId");
  const auto bytes = message.find("bytes");
  if (id == nullptr || bytes == message.end() || !bytes->is_number_unsigned()) return reply_malformed(reply);
  flow_->acknowledge(*id, bytes->get<std::size_t>());
  reply(true, "null");
}

// A call that names itself (callId) takes a long list in parts ahead of the reply.
void Bridge::take_list_in_parts(const nlohmann::json& message, ListForm& list_form) {
  const auto id = message.find("callId");
  if (id == message.end() || !id->is_number_unsigned()) return;
  list_form.part_rows = kReplyPartRows;
  list_form.send_part = [alive = alive_, page = page_, call_id = id->get<std::uint64_t>()](std::string part) {
    run_on_main_thread([alive, page, call_id, part = std::move(part)]() mutable {
      if (*alive != nullptr) (*alive)->send_reply_part(page, call_id, std::move(part));
    });
  };
}

void Bridge::send_reply_part(std::uint64_t page, std::uint64_t call_id, std::string part) {
  if (page != page_ || view_ == nullptr || !from_app_page()) return;
  GVariant* parameters = g_variant_new("(t@ay)", static_cast<guint64>(call_id), byte_string(std::move(part)));
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kReplyPartMessage, parameters), nullptr,
                                       nullptr, nullptr);
}

bool Bridge::listens(std::string_view event) const {
  const auto it = listening_.find(event);
  return it != listening_.end() && it->second > 0;
}

void Bridge::emit_to_page(std::string_view name, std::string payload_json) { events_->emit(name, std::move(payload_json)); }

void Bridge::run_page_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void Bridge::deliver_events() {
  // Events are the application page's alone.
  const bool deliverable = view_ != nullptr && from_app_page();
  std::string frames;
  for (auto& event : events_->drain(kEventBatchBudget)) {
    if (!deliverable || !listens(event.name)) {
      // Output nobody will draw must not hold its terminal back.
      if (event.output_bytes > 0) flow_->acknowledge(event.terminal_id, event.output_bytes);
      continue;
    }
    append_event_frame(frames, event);
  }
  if (frames.empty()) return;
  // The message carries the batch's own bytes: the web view copies them once, to the web process.
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kEventsMessage, byte_string(std::move(frames))),
                                       nullptr, nullptr, nullptr);
}

}  // namespace korvelt::shell
