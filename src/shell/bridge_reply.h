#pragma once
// The answer to one page call. The value the page's promise resolves with is made on the main
// thread when the answer comes, in a JavaScript context the shell keeps for the whole run: a
// reply holds nothing of the context the call arrived in. The web view may end that context's
// engine at any time (after a reload, or once it has been idle), and the last reference to it
// must never be dropped by an answer, however late or out of order.

#include <jsc/jsc.h>

#include <functional>
#include <string>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace korvelt::shell {

// Answers one page call; callable once, from any thread. `body` is JSON text.
using BridgeReply = std::function<void(bool ok, std::string body)>;

// Hands the answer's value to the page (main thread). The value is the caller's to keep or drop.
using ReplySend = std::function<void(JSCValue* value)>;

// The reply text the page script unpacks: {"ok":true,"value":…} or {"ok":false,"error":…}.
std::string reply_envelope(bool ok, const std::string& body);

// The context every answer's value is made in; lives as long as the program (main thread).
JSCContext* reply_context();

// A reply whose first call sends its envelope through `send` on the main thread; later
// calls are ignored.
BridgeReply make_reply(ReplySend send);
// The same for a script message of the web view; takes a reference to `reply` until answered.
BridgeReply make_reply(WebKitScriptMessageReply* reply);

}  // namespace korvelt::shell
