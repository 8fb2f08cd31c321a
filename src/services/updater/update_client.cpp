/*
 * Looks for a newer release and fetches its package into memory. check() reads the manifest
 * through the fetcher and turns it into an AvailableUpdate; download() takes such a value, first
 * refuses a bad key, signature or address, then collects the body and hands out the bytes only
 * after the signature has verified over them. Both build their requests from the same settings,
 * which no method changes. A collector lives for one download and stands between the fetcher's
 * chunks and the caller's events.
 */
#include "services/updater/update_client.h"

#include <cstdlib>

#include "base/build_config.h"
#include "base/logger.h"
#include "services/updater/minisign.h"

namespace korvelt::updater {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::updater";

// Turns the body's chunks into a buffer and into progress events of a useful size.
class PackageCollector {
 public:
  // Keeps a reference to the handler, not a copy, so the handler must outlive the collector.
  PackageCollector(const DownloadEventHandler& on_event, std::uint64_t step, std::uint64_t max_bytes)
      : on_event_(on_event), step_(step), max_bytes_(max_bytes) {}

  void start(std::optional<std::uint64_t> content_length) {
    // The announced length is only the server's word: it sizes the buffer up front only when it is
    // within the limit, so a huge claim causes no huge allocation. Otherwise the buffer grows
    // chunk by chunk.
    if (content_length && *content_length <= max_bytes_) bytes_.reserve(*content_length);
    on_event_(DownloadStarted{content_length});
  }

  void add(std::span<const std::uint8_t> chunk) {
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    pending_ += chunk.size();
    // With a step of 65536, two chunks of 40000 bytes give one event of 80000: the whole pending
    // sum is reported, not just the step.
    if (pending_ >= step_) flush();
  }

  void flush() {
    // Prevents an empty progress event when the last chunk has just been reported or no body came.
    if (pending_ == 0) return;
    on_event_(DownloadProgress{pending_});
    pending_ = 0;
  }

  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  const DownloadEventHandler& on_event_;
  std::uint64_t step_;
  std::uint64_t max_bytes_;
  std::uint64_t pending_ = 0;
  std::vector<std::uint8_t> bytes_;
};

struct PackageCheck {
  MinisignPublicKey key;
  MinisignSignature signature;
};

// Everything that can be refused before a byte of the package is fetched.
Result<PackageCheck> prepare_package_check(const UpdaterSettings& settings, const AvailableUpdate& update) {
  auto key = parse_minisign_public_key(settings.public_key);
  if (!key) return fail(key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return fail(signature.error());
  // Comparing key ids only tells early that another key signed; the signature itself is verified
  // in download() once the bytes are there.
  if (auto same_key = check_minisign_key_id(*key, *signature); !same_key) {
    log::warn(kLogTarget, "update signature names another key",
              {{"expected", format_key_id(key->key_id)}, {"found", format_key_id(signature->key_id)}});
    return fail(same_key.error());
  }
  // The address comes from the caller's AvailableUpdate, so it is held to the policy here too,
  // whatever check() did before.
  if (!is_allowed_update_url(update.download_url, settings.url_policy)) {
    return fail(AppError::conflict("The update package address is not an HTTPS address."));
  }
  return PackageCheck{*key, std::move(*signature)};
}

}  // namespace

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.endpoint = build::kUpdaterEndpoint;
  // Tests and local trials point the check elsewhere; the address policy still applies.
  if (const char* endpoint = std::getenv(kEndpointVariable); endpoint != nullptr && *endpoint != '\0') {
    settings.endpoint = endpoint;
  }
  settings.public_key = build::kUpdaterPublicKey;
  settings.current_version = build::kVersion;
  settings.platform_key = current_platform_key();
  return settings;
}

UpdateClient::UpdateClient(UpdaterSettings settings, std::shared_ptr<HttpFetcher> fetcher)
    : settings_(std::move(settings)), fetcher_(std::move(fetcher)) {}

// Leaves total_timeout as it is: check() sets one for the manifest, while download() passes the
// request on without.
HttpRequest UpdateClient::request_for(std::string url, std::uint64_t max_bytes) const {
  HttpRequest request;
  request.url = std::move(url);
  request.max_bytes = max_bytes;
  request.connect_timeout = settings_.connect_timeout;
  request.stall_timeout = settings_.stall_timeout;
  request.allow_loopback_http = settings_.url_policy.allow_loopback_http;
  return request;
}

Result<std::optional<AvailableUpdate>> UpdateClient::check() const {
  if (!is_allowed_update_url(settings_.endpoint, settings_.url_policy)) {
    return fail(AppError::setup("The update endpoint is not an HTTPS address."));
  }
  auto request = request_for(settings_.endpoint, settings_.manifest_max_bytes);
  request.total_timeout = settings_.manifest_timeout;
  std::string text;
  const HttpBodyHandler handler{
      [](std::optional<std::uint64_t>) {},
      [&text](std::span<const std::uint8_t> chunk) { text.append(chunk.begin(), chunk.end()); }};
  if (auto fetched = fetcher_->get(request, handler); !fetched) return fail(fetched.error());

  auto manifest = parse_release_manifest(text, settings_.platform_key, settings_.url_policy);
  if (!manifest) {
    log::warn(kLogTarget, "release manifest refused", {{"reason", manifest.error().message}});
    return fail(manifest.error());
  }
  auto newer = offers_newer_version(*manifest, settings_.current_version);
  if (!newer) return fail(newer.error());
  log::info(kLogTarget, "update check finished",
            {{"offered", manifest->version}, {"current", settings_.current_version}});
  // An empty optional inside a successful result: being up to date is no error.
  if (!*newer) return std::optional<AvailableUpdate>();
  return AvailableUpdate{manifest->version, settings_.current_version, std::move(manifest->notes),
                         std::move(manifest->url), std::move(manifest->signature)};
}

Result<DownloadedPackage> UpdateClient::download(const AvailableUpdate& update,
                                                 const DownloadEventHandler& on_event) const {
  auto check = prepare_package_check(settings_, update);
  if (!check) return fail(check.error());

  PackageCollector collector(on_event, settings_.progress_step_bytes, settings_.package_max_bytes);
  const HttpBodyHandler handler{
      [&collector](std::optional<std::uint64_t> length) { collector.start(length); },
      [&collector](std::span<const std::uint8_t> chunk) { collector.add(chunk); }};
  if (auto fetched = fetcher_->get(request_for(update.download_url, settings_.package_max_bytes), handler);
      !fetched) {
    return fail(fetched.error());
  }
  // Reports the rest that stayed below the step, so the progress lengths add up to the whole body
  // before the package is checked.
  collector.flush();

  DownloadedPackage package{update.version, collector.take()};
  // The signature is checked over the complete package, so this has to wait for the last byte. On
  // failure the local package and its bytes go away with the return, and no DownloadFinished is
  // sent.
  if (auto verified = verify_minisign(check->key, check->signature, package.bytes); !verified) {
    log::warn(kLogTarget, "update package refused", {{"version", update.version}, {"reason", verified.error().message}});
    return fail(verified.error());
  }
  log::info(kLogTarget, "update package verified",
            {{"version", update.version}, {"bytes", std::to_string(package.bytes.size())}});
  on_event(DownloadFinished{});
  return package;
}

Result<void> UpdateClient::install(const DownloadedPackage&) const {
  return fail(AppError::setup(
      "Installing updates is not supported on Linux. Download the new version from the release page."));
}

}  // namespace korvelt::updater
