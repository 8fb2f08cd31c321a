// Loaded into the web process: hands the page each batch of events the shell sends as a user
// message, as an array buffer of its bytes. Memory the page's collector counts and frees,
// unlike script text of the same output, which it neither counts nor frees soon.

#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "page_messages.h"

namespace {

using korvelt::kDeliverFramesFunction;
using korvelt::kEventsMessage;
using korvelt::kPingMessage;

// The page's main frame keeps its script context here, renewed with each document.
constexpr const char* kContextKey = "korvelt-main-context";

void deliver(WebKitWebPage* page, GVariant* frames) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(frames, &size, 1);
  if (size == 0) return;
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
  if (context == nullptr) return;
  JSCValue* function = jsc_context_get_value(context, kDeliverFramesFunction);
  if (jsc_value_is_function(function)) {
    // Copied into memory of the engine's own: it may not take outside bytes as they are.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data, size);
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(jsc_value_function_call(function, JSC_TYPE_VALUE, buffer, G_TYPE_NONE));
    g_object_unref(buffer);
    g_object_unref(array);
    jsc_context_clear_exception(context);
  }
  g_object_unref(function);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPingMessage) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(kPingMessage, nullptr));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kEventsMessage) != 0) return FALSE;
  GVariant* frames = webkit_user_message_get_parameters(message);
  if (frames != nullptr && g_variant_is_of_type(frames, G_VARIANT_TYPE_BYTESTRING)) deliver(page, frames);
  return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kContextKey, webkit_frame_get_js_context_for_script_world(frame, world),
                         g_object_unref);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
