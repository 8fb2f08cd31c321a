// Texts that come from a server reach the page inside event batches; one event must never
// make a batch unreadable for every other session.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/app.h"
#include "services/ssh/session_event_sink.h"
#include "services/terminal/event_relay.h"

namespace korvelt {
namespace {

TEST(SshEventTextTest, ServerTextThatIsNotUtf8KeepsTheBatchReadable) {
  auto recorded = std::make_shared<RecordingEventSink>();
  App app(recorded, 1);
  auto relay = std::make_shared<EventRelay>(&app);
  AppEventSink sink(relay);
  sink.emit_ssh_error("s1", "Disconnected: bye\xff\xfe \xC3");
  sink.emit_ssh_error("s2", "Connection reset by peer");
  sink.emit_ssh_status("s2", SessionState::kDisconnected, DisconnectReason::kNetwork);
  relay->detach();

  // The batch as the shell hands it to the page: one array of [name, payload] pairs.
  std::string batch = "[";
  for (const auto& event : recorded->events()) {
    if (batch.size() > 1) batch += ',';
    batch += "[\"" + event.name + "\"," + event.payload + "]";
  }
  batch += "]";
  const auto parsed = nlohmann::json::parse(batch, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << batch;
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0][1]["message"], "Disconnected: bye\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD");
  EXPECT_EQ(parsed[1][1]["sessionId"], "s2");
}

}  // namespace
}  // namespace korvelt
