#include "shell/bridge_script.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "shell/bridge_reply.h"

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
    )JS");
    evaluate(kBridgeScript);
  }
  ~PageScript() { g_object_unref(context_); }
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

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

}  // namespace
}  // namespace korvelt::shell
