// Loaded into the web process: hands the page what the shell sends as user messages. Each
// batch of events goes as an array buffer of its bytes: memory the page's collector counts and
// frees, unlike script text of the same output, which it neither counts nor frees soon. Each
// part of a long list, sent ahead of its reply, goes as the text it is.

#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "page_messages.h"

namespace {

using korvelt::kDeliverFramesFunction;
using korvelt::kEventsMessage;
using korvelt::kPingMessage;
using korvelt::kReplyPartFunction;
using korvelt::kReplyPartMessage;

// The page's main frame keeps its script context here, renewed with each document.
constexpr const char* kContextKey = "korvelt-main-context";

// Calls the page script's function `name` with the value `make` gives in its context, after
// `number` when that is not negative.
template <typename Make>
void call_page(WebKitWebPage* page, const char* name, double number, Make make) {
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
  if (context == nullptr) return;
  JSCValue* function = jsc_context_get_value(context, name);
  if (jsc_value_is_function(function)) {
    JSCValue* value = make(context);
    JSCValue* result = number < 0 ? jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                                  : jsc_value_function_call(function, G_TYPE_DOUBLE, number, JSC_TYPE_VALUE, value,
                                                            G_TYPE_NONE);
    g_object_unref(result);
    g_object_unref(value);
    jsc_context_clear_exception(context);
  }
  g_object_unref(function);
}

// A copy of the bytes as an array buffer, in memory of the engine's own: it may not take
// outside bytes as they are.
JSCValue* array_buffer_of(JSCContext* context, GVariant* bytes) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data, size);
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

// The bytes (UTF-8) as a string of the engine's: decoded, then copied once more into the
// engine's own heap (an array buffer over the message's bytes is no way round it; see above).
JSCValue* text_of(JSCContext* context, GVariant* bytes) {
  GBytes* data = g_variant_get_data_as_bytes(bytes);
  JSCValue* text = jsc_value_new_string_from_bytes(context, data);
  g_bytes_unref(data);
  return text;
}

// The engine's allocator gives the pages it has freed back to the system 300 ms on. A long list
// is the page's largest burst of allocation (3 MB at 10,000 hosts) and comes again whenever the
// list is read anew; by then its pages had gone, and faulting them in once more (13 µs a fault
// on a virtual machine) doubled the list's time. So while long lists come, freed pages stay
// 10 s, the decay time allocators commonly use; 10 s after the last part the engine's own pace
// is back, and memory at rest is as it was. An engine without the setting keeps its own pace.
constexpr std::chrono::seconds kFreedPagesKept{10};
constexpr auto kFreedPagesKeptNs = static_cast<std::uint64_t>(std::chrono::nanoseconds(kFreedPagesKept).count());

struct FreedPages {
  std::uint64_t* kept_ns = nullptr;  // the allocator's own setting
  std::uint64_t engine_ns = 0;
  guint restore = 0;
};

FreedPages& freed_pages() {
  static FreedPages pages = [] {
    FreedPages found;
    found.kept_ns = static_cast<std::uint64_t*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"));
    if (found.kept_ns != nullptr) found.engine_ns = *found.kept_ns;
    return found;
  }();
  return pages;
}

void keep_freed_pages_a_while() {
  FreedPages& pages = freed_pages();
  if (pages.kept_ns == nullptr || pages.engine_ns >= kFreedPagesKeptNs) return;
  *pages.kept_ns = kFreedPagesKeptNs;
  if (pages.restore != 0) g_source_remove(pages.restore);
  pages.restore = g_timeout_add(static_cast<guint>(std::chrono::milliseconds(kFreedPagesKept).count()), [](gpointer) {
    FreedPages& held = freed_pages();
    *held.kept_ns = held.engine_ns;
    held.restore = 0;
    return G_SOURCE_REMOVE;
  }, nullptr);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kPingMessage) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(kPingMessage, nullptr));
    return TRUE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, kEventsMessage) == 0) {
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING) &&
        g_variant_get_size(parameters) > 0) {
      call_page(page, kDeliverFramesFunction, -1, [parameters](JSCContext* context) {
        return array_buffer_of(context, parameters);
      });
    }
    return TRUE;
  }
  if (g_strcmp0(name, kReplyPartMessage) != 0) return FALSE;
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tay)"))) {
    guint64 call_id = 0;
    GVariant* part = nullptr;
    g_variant_get(parameters, "(t@ay)", &call_id, &part);
    keep_freed_pages_a_while();
    call_page(page, kReplyPartFunction, static_cast<double>(call_id),
              [part](JSCContext* context) { return text_of(context, part); });
    g_variant_unref(part);
  }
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
