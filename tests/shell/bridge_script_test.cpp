#include "shell/bridge_script.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/bridge_reply.h"
#include "shell/event_frames.h"

namespace korvelt::shell {
namespace {

// The page script in an engine of its own, with a message handler that answers every call as
// the shell does: a rejection whose message is the reply's envelope.
class PageScript {
 public:
  PageScript() : context_(jsc_context_new()) {
    evaluate(R"JS(
      var window = globalThis;
      window.webkit = { messageHandlers: { korvelt: {
        postMessage: () => Promise.reject(new Error(globalThis.answerText)) } } };
      // A message the window posts itself reaches its listeners in order, until one stops it,
      // with the evaluation's jobs, or held until runTasks() while holdTasks is set.
      globalThis.heldTasks = [];
      globalThis.runTasks = () => { for (const task of heldTasks.splice(0)) task(); };
      const messageListeners = [];
      window.addEventListener = (type, listener) => { if (type === 'message') messageListeners.push(listener); };
      window.postMessage = (data) => {
        const dispatch = () => {
          let stopped = false;
          const event = { source: window, data, stopImmediatePropagation: () => { stopped = true; } };
          for (const listener of messageListeners) {
            listener(event);
            if (stopped) break;
          }
        };
        if (globalThis.holdTasks) heldTasks.push(dispatch);
        else Promise.resolve().then(dispatch);
      };
      globalThis.TextDecoder = class {
        decode(bytes) {
          return decodeURIComponent(Array.from(bytes, (b) => '%' + b.toString(16).padStart(2, '0')).join(''));
        }
      };
    )JS");
    evaluate(kBridgeScript);
  }
  ~PageScript() { g_object_unref(context_); }
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  // Hands `frames` to the page as the page extension does.
  void send_events(const std::string& frames) {
    std::string bytes;
    for (unsigned char c : frames) bytes += std::to_string(c) + ",";
    run("window.__korveltDeliverFrames(new Uint8Array([" + bytes + "]).buffer);");
  }

  // Hands a part of call `call_id`'s list to the page as the page extension does.
  void send_part(const std::string& call_id, const std::string& part) {
    JSCValue* text = jsc_value_new_string(context_, part.c_str());
    jsc_context_set_value(context_, "partText", text);
    g_object_unref(text);
    run("window.__korveltReplyPart(" + call_id + ", globalThis.partText);");
  }

  // Settles the pending postMessage with `envelope`, as the shell's reply does.
  void answer(const std::string& envelope) {
    JSCValue* text = jsc_value_new_string(context_, envelope.c_str());
    jsc_context_set_value(context_, "answerText", text);
    g_object_unref(text);
    run("globalThis.answer(globalThis.answerText)");
  }

  std::string run(const std::string& code) { return evaluate(code.c_str()); }

  // What invoke settles with for `envelope`: the JSON text of the value, or "rejected: " and the
  // error's. The engine runs the promise's jobs before an evaluation returns.
  std::string invoke_answering(const std::string& envelope) {
    JSCValue* text = jsc_value_new_string(context_, envelope.c_str());
    jsc_context_set_value(context_, "answerText", text);
    g_object_unref(text);
    evaluate(R"JS(
      globalThis.settled = undefined;
      window.korvelt.invoke('hosts_list', {}).then(
        (value) => { globalThis.settled = JSON.stringify(value); },
        (error) => { globalThis.settled = 'rejected: ' + JSON.stringify(error); });
    )JS");
    return evaluate("globalThis.settled");
  }

 private:
  std::string evaluate(const char* code) {
    JSCValue* value = jsc_context_evaluate(context_, code, -1);
    if (JSCException* failure = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(failure);
      jsc_context_clear_exception(context_);
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("(not settled)");
    std::string out(text);
    g_free(text);
    g_object_unref(value);
    return out;
  }

  JSCContext* context_;
};

// A list the shell wrote as a table reaches the page's callers as the records a list of
// objects would have been: the same keys in the same order, nested values and nulls intact,
// and a value the table holds once for every record in each of them.
TEST(BridgeScriptTest, AListWrittenAsATableReachesTheCallerAsItsRecords) {
  struct Case {
    const char* name;
    std::string envelope;
    std::string settled;
  };
  const std::vector<Case> cases = {
      {"columns of a table, one of them shared",
       reply_envelope(true,
                      R"({"keys":["id","tags","notes","port"],"columns":[["a","b \"q\""],[["db","prod"],[]],[null,"n"],22],"count":2})",
                      true),
       R"([{"id":"a","tags":["db","prod"],"notes":null,"port":22},{"id":"b \"q\"","tags":[],"notes":"n","port":22}])"},
      {"a table without rows", reply_envelope(true, R"({"keys":["id"],"columns":[[]],"count":0})", true), "[]"},
      {"a value that merely looks like a table",
       reply_envelope(true, R"({"keys":["id"],"columns":[["a"]],"count":1})"),
       R"({"keys":["id"],"columns":[["a"]],"count":1})"},
      {"an error", reply_envelope(false, R"({"code":"DATABASE","message":"m"})"),
       R"(rejected: {"code":"DATABASE","message":"m"})"},
  };
  PageScript page;
  for (const auto& c : cases) {
    EXPECT_EQ(page.invoke_answering(c.envelope), c.settled) << c.name;
  }
}

// Parts of a long list that come ahead of its reply are the first of its records, in order,
// for the call they name; the reply waits for parts still waiting to be read. A part missing at
// the reply, or one that cannot be read, rejects the call rather than leaving rows out. Each
// document numbers its calls apart, so a part still on its way to the one before names no call
// of a new one.
TEST(BridgeScriptTest, PartsOfAListAheadOfItsReplyAreItsFirstRecords) {
  const auto part = [](const std::string& ids) {
    return R"({"keys":["id","port"],"columns":[[)" + ids + R"(],22],"count":)" +
           std::to_string(std::count(ids.begin(), ids.end(), ',') + 1) + "}";
  };
  const std::string reply_of_two_parts = reply_envelope(true, part(R"("e")"), true, 2);
  constexpr bool kThisCall = true;
  constexpr bool kOtherCall = false;
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::string>> parts;
    bool held;
    std::string reply;
    std::string settled;
  };
  const std::vector<Case> cases = {
      {"parts read before the reply", {{kThisCall, part(R"("a","b")")}, {kThisCall, part(R"("c","d")")}}, false,
       reply_of_two_parts, R"(["a","b","c","d","e"])"},
      {"parts still waiting at the reply", {{kThisCall, part(R"("a","b")")}, {kThisCall, part(R"("c","d")")}}, true,
       reply_of_two_parts, R"(["a","b","c","d","e"])"},
      {"another call's part",
       {{kThisCall, part(R"("a")")}, {kOtherCall, part(R"("x")")}, {kThisCall, part(R"("b")")}}, false,
       reply_of_two_parts, R"(["a","b","e"])"},
      {"a part missing", {{kThisCall, part(R"("a")")}}, false, reply_of_two_parts,
       R"(rejected: "The desktop bridge lost part of a list.")"},
      {"a part that is no table", {{kThisCall, part(R"("a")")}, {kThisCall, "{\"keys\""}}, false,
       reply_of_two_parts, R"(rejected: "The desktop bridge could not read part of a list.")"},
      {"a call that failed after its parts", {{kThisCall, part(R"("a")")}}, false,
       reply_envelope(false, R"({"code":"DATABASE","message":"m"})"), R"(rejected: {"code":"DATABASE","message":"m"})"},
  };
  std::vector<std::string> first_ids;
  for (const auto& c : cases) {
    PageScript page;
    page.run(std::string("globalThis.holdTasks = ") + (c.held ? "true" : "false") + R"JS(;
      globalThis.settled = undefined;
      globalThis.asked = [];
      window.webkit.messageHandlers.korvelt.postMessage = (text) => new Promise((resolve, reject) => {
        asked.push(JSON.parse(text));
        globalThis.answer = (envelope) => reject(new Error(envelope));
      });
      window.korvelt.invoke('hosts_list', {}).then(
        (value) => { globalThis.settled = JSON.stringify(value.map((record) => record.id)); },
        (error) => { globalThis.settled = 'rejected: ' + JSON.stringify(error); });
    )JS");
    const std::string id = page.run("String(asked[0].callId)");
    ASSERT_EQ(page.run("String(Number.isSafeInteger(asked[0].callId) && asked[0].callId > 0)"), "true") << c.name;
    first_ids.push_back(id);
    for (const auto& [ours, text] : c.parts) page.send_part(ours ? id : id + " + 1", text);
    page.answer(c.reply);
    page.run("runTasks()");
    EXPECT_EQ(page.run("String(globalThis.settled)"), c.settled) << c.name;
  }
  std::sort(first_ids.begin(), first_ids.end());
  EXPECT_EQ(std::unique(first_ids.begin(), first_ids.end()), first_ids.end()) << "two documents numbered a call alike";
}

// Events written as frames reach each listener of their name in order, JSON payloads parsed
// and output as its bytes beside the terminal's id.
TEST(BridgeScriptTest, EventFramesReachTheirListenersInOrder) {
  PageScript page;
  page.run(R"JS(
    globalThis.answerText = '{"ok":true,"value":null}';
    globalThis.heard = [];
    const note = (name) => (payload) => heard.push([name, payload && payload.data instanceof Uint8Array
      ? { sessionId: payload.sessionId, data: Array.from(payload.data) } : payload]);
    window.korvelt.listen('ssh:data', note('ssh:data'));
    window.korvelt.listen('ssh:status', note('ssh:status'));
  )JS");
  std::string frames;
  append_event_frame(frames, Event{"ssh:status", R"({"sessionId":"s1","status":"connected – ок"})", {}, 0, {}});
  append_event_frame(frames, Event{"ssh:data", {}, "s\"1", 3, std::string("\0\xff\n", 3)});
  append_event_frame(frames, Event{"ssh:other", R"({"x":1})", {}, 0, {}});
  append_event_frame(frames, Event{"ssh:status", {}, {}, 0, {}});
  append_event_frame(frames, Event{"ssh:data", {}, "s3", 0, {}});
  page.send_events(frames);
  EXPECT_EQ(page.run("JSON.stringify(heard)"),
            R"([["ssh:status",{"sessionId":"s1","status":"connected – ок"}],)"
            R"(["ssh:data",{"sessionId":"s\"1","data":[0,255,10]}],["ssh:status",null],)"
            R"(["ssh:data",{"sessionId":"s3","data":[]}]])");
  std::string later;
  append_event_frame(later, Event{"ssh:data", {}, "s2", 1, "y"});
  page.send_events(later);
  EXPECT_EQ(page.run("JSON.stringify(heard[heard.length - 1])"), R"(["ssh:data",{"sessionId":"s2","data":[121]}])");
}

// The batches come as tasks of the window's own messages; the page's listeners of window
// messages hear their own and none of those.
TEST(BridgeScriptTest, ThePagesMessageListenersHearNoneOfTheBridgesTasks) {
  PageScript page;
  page.run(R"JS(
    globalThis.answerText = '{"ok":true,"value":null}';
    globalThis.heard = [];
    globalThis.pageHeard = [];
    window.korvelt.listen('ssh:status', (payload) => heard.push(payload.status));
    window.addEventListener('message', (event) => pageHeard.push(event.data));
  )JS");
  std::string frames;
  append_event_frame(frames, Event{"ssh:status", R"({"status":"connected"})", {}, 0, {}});
  page.send_events(frames);
  page.run("window.postMessage('its own', '*')");
  EXPECT_EQ(page.run("JSON.stringify(heard)"), R"(["connected"])");
  EXPECT_EQ(page.run("JSON.stringify(pageHeard)"), R"(["its own"])");
}

}  // namespace
}  // namespace korvelt::shell
