#include "bridge_reply.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "main_thread.h"

namespace korvelt::shell {

// The body becomes the envelope in its own buffer: a list of thousands of records is moved
// along by a few bytes, not copied into a new one.
std::string reply_envelope(bool ok, std::string body, bool table, std::size_t parts) {
  if (body.empty()) body = "null";
  if (!ok) {
    body.insert(0, R"({"ok":false,"error":)");
  } else if (table) {
    body.insert(0, parts > 0 ? R"({"ok":true,"parts":)" + std::to_string(parts) + R"(,"table":)" : R"({"ok":true,"table":)");
  } else {
    body.insert(0, R"({"ok":true,"value":)");
  }
  body += '}';
  return body;
}

BridgeReply make_reply(ReplySend send, std::shared_ptr<const ListForm> list_form) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto target = std::make_shared<ReplySend>(std::move(send));
  return [answered, target, list_form = std::move(list_form)](bool ok, std::string body) {
    if (answered->exchange(true)) return;
    // The command answers on the thread that noted its list's form.
    const bool table = list_form && list_form->wrote_table;
    const std::size_t parts = list_form ? list_form->parts_sent : 0;
    run_on_main_thread([target, text = reply_envelope(ok, std::move(body), table, parts)] { (*target)(text); });
  };
}

namespace {

// Holds the message's reply object and drops it on the main thread, wherever the last copy of
// the reply goes.
class MessageReply {
 public:
  explicit MessageReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ~MessageReply() {
    run_on_main_thread([reply = reply_] { webkit_script_message_reply_unref(reply); });
  }
  MessageReply(const MessageReply&) = delete;
  MessageReply& operator=(const MessageReply&) = delete;

  WebKitScriptMessageReply* get() const { return reply_; }

 private:
  WebKitScriptMessageReply* reply_;
};

}  // namespace

// The text goes as the reply's message, which needs no JavaScript value on this side: a value
// would have to be made in some engine of this process, and the engines here are the web
// view's to end.
BridgeReply make_reply(WebKitScriptMessageReply* reply, std::shared_ptr<const ListForm> list_form) {
  auto held = std::make_shared<MessageReply>(reply);
  return make_reply(
      [held](const std::string& text) { webkit_script_message_reply_return_error_message(held->get(), text.c_str()); },
      std::move(list_form));
}

}  // namespace korvelt::shell
