#pragma once
// The answer to one page call. It reaches the page as plain text through the script message's
// reply (its message text, which the page script reads back): the shell makes no JavaScript
// value and holds nothing of the context the call arrived in. The web view may end that
// context's engine at any time (after a reload, or once it has been idle), and no answer,
// however late or out of order, may touch or end an engine.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/command.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace korvelt::shell {

// Answers one page call; callable once, from any thread. `body` is JSON text.
using BridgeReply = std::function<void(bool ok, std::string body)>;

// Hands the answer's text to the page (main thread).
using ReplySend = std::function<void(const std::string& text)>;

// The reply text the page script unpacks: {"ok":true,"value":…}, {"ok":true,"table":…} for a
// list written as a table (which the script turns back into its records; "parts":N before it
// when N parts of the table went ahead) or {"ok":false,"error":…}.
std::string reply_envelope(bool ok, std::string body, bool table = false, std::size_t parts = 0);

// A reply whose first call sends its envelope through `send` on the main thread; later
// calls are ignored. A resolved body is a table when `list_form` says the command wrote one.
BridgeReply make_reply(ReplySend send, std::shared_ptr<const ListForm> list_form = nullptr);
// The same for a script message of the web view; takes a reference to `reply` until answered.
BridgeReply make_reply(WebKitScriptMessageReply* reply, std::shared_ptr<const ListForm> list_form);

}  // namespace korvelt::shell
