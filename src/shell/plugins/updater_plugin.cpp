/*
 * Lets the page check for an update and then install the one found. Both calls are posted to the
 * App's workers, so the main thread does not wait for the download, and they share one
 * UpdaterState that their closures keep alive. A check stores its release and an install copies
 * it, so a successful check has to come first. Progress returns to the page through the
 * main-thread queue.
 */
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

#include "app/app.h"
#include "bridge.h"
#include "main_thread.h"
#include "plugins.h"
#include "records/json/json_writer.h"
#include "services/updater/update_server_fetcher.h"
#include "services/updater/update_client.h"

namespace korvelt::shell {

namespace {

// The update found by the last check; downloading takes exactly that release.
struct UpdaterState {
  updater::UpdateClient client{updater::default_updater_settings(), std::make_shared<updater::UpdateServerFetcher>()};
  // Guards `found`, which a check and an install on different workers may touch at the same time.
  std::mutex mutex;
  std::optional<updater::AvailableUpdate> found;
};

std::string update_json(const updater::AvailableUpdate& update) {
  json::JsonWriter writer;
  writer.begin_object()
      .member("version", update.version)
      .member("currentVersion", update.current_version)
      .member("body", update.body)
      .end_object();
  return writer.take();
}

std::string progress_json(const updater::DownloadEvent& event) {
  json::JsonWriter writer;
  writer.begin_object();
  if (const auto* started = std::get_if<updater::DownloadStarted>(&event)) {
    writer.member("event", "Started").key("data").begin_object().member("contentLength", started->content_length).end_object();
  } else if (const auto* progress = std::get_if<updater::DownloadProgress>(&event)) {
    // A chunk of 4096 bytes gives {"event":"Progress","data":{"chunkLength":4096}}; the finished
    // event carries no data member.
    writer.member("event", "Progress").key("data").begin_object().member("chunkLength", progress->chunk_length).end_object();
  } else {
    writer.member("event", "Finished");
  }
  writer.end_object();
  return writer.take();
}

void check(UpdaterState& state, BridgeReply reply) {
  auto result = state.client.check();
  // A failed check returns before touching `found`, so a release from an earlier check can still
  // be installed.
  if (!result) {
    reply(false, json::string_literal(result.error().message));
    return;
  }
  std::lock_guard lock(state.mutex);
  // A check that finds nothing clears an older release too, after which an install is refused.
  state.found = *result;
  reply(true, state.found ? update_json(*state.found) : "null");
}

void download_and_install(UpdaterState& state, Bridge& bridge, std::int64_t listener, BridgeReply reply) {
  // Copied out under the lock so that the download runs without holding it, and a check made
  // meanwhile does not change which release is installed.
  std::optional<updater::AvailableUpdate> update;
  {
    std::lock_guard lock(state.mutex);
    update = state.found;
  }
  if (!update) {
    reply(false, json::string_literal("Check for updates before installing one."));
    return;
  }
  auto package = state.client.download(*update, [&bridge, listener](const updater::DownloadEvent& event) {
    // The payload is built here, while the event is still valid; the queued task owns the finished
    // text and needs nothing from the event.
    run_on_main_thread([&bridge, listener, payload = progress_json(event)] {
      bridge.run_page_script("window.__korveltUpdaterProgress(" + std::to_string(listener) + "," + payload + ");");
    });
  });
  // A failed download skips the install and carries its error into `installed`, so the one test
  // below covers both steps.
  auto installed = package ? state.client.install(*package) : Result<void>(std::unexpected(package.error()));
  if (!installed) {
    reply(false, json::string_literal(installed.error().message));
    return;
  }
  reply(true, "null");
}

}  // namespace

void add_updater_plugin(Bridge& bridge, App& app) {
  auto state = std::make_shared<UpdaterState>();
  bridge.add_plugin("updater.check", [&app, state](const nlohmann::json&, BridgeReply reply) {
    app.post([state, reply = std::move(reply)] { check(*state, reply); });
  });
  bridge.add_plugin("updater.downloadAndInstall", [&app, &bridge, state](const nlohmann::json& message, BridgeReply reply) {
    const auto id = message.find("id");
    // Checked before posting, so a malformed call is answered without starting any work. The
    // integer becomes the first argument of the progress script.
    if (id == message.end() || !id->is_number_integer()) return reply_malformed(reply);
    const auto listener = id->get<std::int64_t>();
    app.post([state, &bridge, listener, reply = std::move(reply)] {
      download_and_install(*state, bridge, listener, reply);
    });
  });
}

}  // namespace korvelt::shell
