#pragma once
// The updater's work for the shell's updater plug-in: check the release manifest for a
// newer version, download that version's package with progress events and accept it only
// once its minisign signature verifies against the built-in release key. Calls block; the
// plug-in runs them on a worker thread. The client holds only settings, so calls may come
// from several threads at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "services/updater/http_fetcher.h"
#include "services/updater/release_manifest.h"

namespace korvelt::updater {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

struct UpdaterSettings {
  std::string endpoint;
  // Base64 of the minisign public-key file releases are signed with.
  std::string public_key;
  std::string current_version;
  std::string platform_key;
  UpdateUrlPolicy url_policy;
  std::uint64_t manifest_max_bytes = 1 * kMiB;
  std::uint64_t package_max_bytes = 512 * kMiB;
  // Progress is reported once this much has arrived, never per read.
  std::uint64_t progress_step_bytes = 64 * 1024;
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds stall_timeout{30};
  std::chrono::seconds manifest_timeout{30};
};

// Names an endpoint that replaces the built-in one for this run (read when the settings are made).
inline constexpr const char* kEndpointVariable = "KORVELT_UPDATER_ENDPOINT";

// The endpoint, key and version this program was built with, for this machine's platform;
// the endpoint comes from KORVELT_UPDATER_ENDPOINT when that is set and not empty.
UpdaterSettings default_updater_settings();

struct AvailableUpdate {
  std::string version;
  std::string current_version;
  // The release notes.
  std::optional<std::string> body;
  std::string download_url;
  std::string signature;
};

struct DownloadStarted {
  std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
  std::uint64_t chunk_length = 0;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;
using DownloadEventHandler = std::function<void(const DownloadEvent&)>;

// A package whose signature has verified.
struct DownloadedPackage {
  std::string version;
  std::vector<std::uint8_t> bytes;
};

class UpdateClient {
 public:
  UpdateClient(UpdaterSettings settings, std::shared_ptr<HttpFetcher> fetcher);

  // Nothing when the manifest offers no version above the running one.
  Result<std::optional<AvailableUpdate>> check() const;

  // Events: Started, Progress (chunks of at least progress_step_bytes but the last), and
  // Finished only after the signature has verified. A package that fails is dropped.
  Result<DownloadedPackage> download(const AvailableUpdate& update, const DownloadEventHandler& on_event) const;

  // Always SETUP: there is no package installer to hand a package to on Linux.
  Result<void> install(const DownloadedPackage& package) const;

 private:
  HttpRequest request_for(std::string url, std::uint64_t max_bytes) const;

  UpdaterSettings settings_;
  std::shared_ptr<HttpFetcher> fetcher_;
};

}  // namespace korvelt::updater
