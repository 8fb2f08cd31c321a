/*
 * Tests the update client's check, download and install steps against a fetcher that answers from
 * memory, and the settings it starts with. Each client test builds settings around its own
 * minisign key, serves a manifest or package through the shared fetcher and then looks at the
 * result, the events and the recorded requests. The order of the client's steps is part of what is
 * tested: addresses, keys and signature format are judged before any request, the package
 * signature after the last byte. The default settings tests read the process environment, so they
 * set and clear the endpoint variable around their calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "services/updater/update_client.h"
#include "tests/support/minisign_test_key.h"

namespace korvelt::updater {
namespace {

using testing_support::MinisignTestKey;

constexpr const char* kEndpoint = "https://releases.example.com/latest.json";
constexpr const char* kPackageUrl = "https://releases.example.com/korvelt-1.2.0.tar.gz";

// Serves canned bodies by address, in chunks of a chosen size, and remembers the requests.
class FakeFetcher final : public HttpFetcher {
 public:
  // Serving an address again replaces its earlier answer, including one set by fail_with. The
  // chunk size must be above zero, or the loop in get would not advance.
  void serve(const std::string& url, std::string body, std::optional<std::uint64_t> content_length = std::nullopt,
             std::size_t chunk_size = 4096) {
    answers_[url] = Answer{std::move(body), content_length, chunk_size, std::nullopt};
  }
  void fail_with(const std::string& url, AppError error) { answers_[url] = Answer{{}, std::nullopt, 1, std::move(error)}; }
  const std::vector<HttpRequest>& requests() const { return requests_; }

  Result<void> get(const HttpRequest& request, const HttpBodyHandler& handler) override {
    // Recorded before the answer is looked up, so failed and unknown addresses count as well. An
    // empty request list thus proves that the client did not ask at all.
    requests_.push_back(request);
    const auto found = answers_.find(request.url);
    if (found == answers_.end()) return fail(AppError::conflict("The update server answered with HTTP status 404."));
    const Answer& answer = found->second;
    // A failure returns before on_start, like a connection that never produced a response.
    if (answer.error) return fail(*answer.error);
    handler.on_start(answer.content_length);
    // The last chunk holds what is left: 307323 bytes in chunks of 1000 make 307 full ones and one
    // of 323. An empty body calls on_start and delivers no chunk.
    for (std::size_t at = 0; at < answer.body.size(); at += answer.chunk_size) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(answer.body.data()) + at;
      handler.on_chunk({data, std::min(answer.chunk_size, answer.body.size() - at)});
    }
    return {};
  }

 private:
  struct Answer {
    std::string body;
    std::optional<std::uint64_t> content_length;
    std::size_t chunk_size;
    std::optional<AppError> error;
  };

  std::map<std::string, Answer> answers_;
  std::vector<HttpRequest> requests_;
};

std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Since 31 is odd, the values run through all 256 bytes before repeating, starting 7, 38, 69.
  // The content is the same on each run and includes zero bytes, which would expose code that
  // treats the package as a C string.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

class UpdaterClientTest : public ::testing::Test {
 protected:
  // The platform key is fixed instead of taken from the host, so it matches the entry in
  // serve_manifest on any machine.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = kEndpoint;
    s.public_key = key_.public_key_base64();
    s.current_version = "1.1.0";
    s.platform_key = "linux-x86_64";
    return s;
  }

  UpdateClient client() const { return UpdateClient(settings(), fetcher_); }

  void serve_manifest(const std::string& version, const std::string& signature_base64) {
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Faster reconnects."},
        {"pub_date", nullptr},
        {"platforms", {{"linux-x86_64", {{"url", kPackageUrl}, {"signature", signature_base64}}}}}};
    fetcher_->serve(kEndpoint, manifest.dump());
  }

  // Makes an update as if check had found it, which lets the download tests run without serving a
  // manifest.
  AvailableUpdate offered_update(const std::string& signature_base64) {
    return AvailableUpdate{"1.2.0", "1.1.0", "notes", kPackageUrl, signature_base64};
  }

  MinisignTestKey key_;
  // Shared with the clients, which are often temporaries, so a test can still read the requests
  // after the client is gone.
  std::shared_ptr<FakeFetcher> fetcher_ = std::make_shared<FakeFetcher>();
};

struct EventLog {
  std::vector<DownloadEvent> events;
  // The handler keeps a pointer to this log, so the log must stay in place and outlive the
  // download.
  DownloadEventHandler handler() {
    return [this](const DownloadEvent& event) { events.push_back(event); };
  }
  std::uint64_t progress_total() const {
    std::uint64_t total = 0;
    for (const auto& e : events) {
      if (const auto* p = std::get_if<DownloadProgress>(&e)) total += p->chunk_length;
    }
    return total;
  }
  // Looks at the last event only, so a Finished followed by anything else does not count.
  bool finished() const {
    return !events.empty() && std::holds_alternative<DownloadFinished>(events.back());
  }
};

TEST_F(UpdaterClientTest, CheckReportsANewerVersion) {
  // The signature covers unrelated bytes and check still succeeds, as it passes the signature on
  // and leaves verification to download.
  serve_manifest("1.2.0", key_.sign("x").file_base64());
  const auto update = client().check();
  ASSERT_TRUE(update) << update.error().message;
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ((*update)->version, "1.2.0");
  EXPECT_EQ((*update)->current_version, "1.1.0");
  EXPECT_EQ((*update)->body, "Faster reconnects.");
  EXPECT_EQ((*update)->download_url, kPackageUrl);

  ASSERT_EQ(fetcher_->requests().size(), 1u);
  const auto& request = fetcher_->requests().front();
  EXPECT_EQ(request.max_bytes, 1 * kMiB);
  EXPECT_TRUE(request.total_timeout.has_value());
  EXPECT_FALSE(request.allow_loopback_http);
}

TEST_F(UpdaterClientTest, CheckFindsNothingWhenUpToDateOrOlder) {
  // Equal, older, and a pre-release of the running version, which semantic versioning ranks below
  // the release itself. Finding nothing is a success with an empty value, not an error.
  for (const char* version : {"1.1.0", "1.0.3", "1.1.0-rc.2"}) {
    serve_manifest(version, "c2ln");
    const auto update = client().check();
    ASSERT_TRUE(update) << version << ": " << update.error().message;
    EXPECT_FALSE(update->has_value()) << version;
  }
}

TEST_F(UpdaterClientTest, CheckPassesOnFetchAndManifestFailures) {
  fetcher_->fail_with(kEndpoint, AppError::conflict("The update server could not be reached."));
  EXPECT_EQ(client().check().error().message, "The update server could not be reached.");

  fetcher_->serve(kEndpoint,
                  R"({"version":"1.2.0","platforms":{"linux-aarch64":{"url":"https://a/b","signature":"c"}}})");
  EXPECT_EQ(client().check().error().message, "The release manifest offers no package for linux-x86_64.");
}

TEST_F(UpdaterClientTest, EndpointMustBeHttps) {
  auto s = settings();
  s.endpoint = "http://releases.example.com/latest.json";
  const auto result = UpdateClient(s, fetcher_).check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::setup("The update endpoint is not an HTTPS address."));
  EXPECT_TRUE(fetcher_->requests().empty());
}

TEST_F(UpdaterClientTest, DownloadReportsStartedProgressFinishedAndKeepsTheBytes) {
  const std::string package = package_bytes(300 * 1024 + 123);
  // Reads of 1000 bytes don't divide 64 KiB evenly: it takes 66 of them to reach 65536. Progress
  // events therefore can't simply mirror the reads.
  fetcher_->serve(kPackageUrl, package, package.size(), 1000);
  EventLog log;
  const auto downloaded = client().download(offered_update(key_.sign(package, true).file_base64()), log.handler());
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  EXPECT_EQ(downloaded->version, "1.2.0");
  EXPECT_EQ(std::string(downloaded->bytes.begin(), downloaded->bytes.end()), package);

  ASSERT_GE(log.events.size(), 3u);
  const auto* started = std::get_if<DownloadStarted>(&log.events.front());
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->content_length, package.size());
  EXPECT_TRUE(log.finished());
  // Reads of 1000 bytes are gathered into steps of 64 KiB; the last step may be smaller.
  EXPECT_EQ(log.progress_total(), package.size());
  // Skips Started at the front and, at the back, Finished and the last step, which may be short.
  // Writing i + 2 on the left avoids the unsigned wrap that size() - 2 would give for a tiny list.
  for (std::size_t i = 1; i + 2 < log.events.size(); ++i) {
    EXPECT_GE(std::get<DownloadProgress>(log.events[i]).chunk_length, 64u * 1024) << i;
  }
  EXPECT_EQ(fetcher_->requests().back().max_bytes, 512 * kMiB);
}

TEST_F(UpdaterClientTest, DownloadWithoutAnnouncedLengthStartsWithNone) {
  const std::string package = package_bytes(10);
  fetcher_->serve(kPackageUrl, package);
  EventLog log;
  ASSERT_TRUE(client().download(offered_update(key_.sign(package).file_base64()), log.handler()));
  EXPECT_EQ(std::get<DownloadStarted>(log.events.front()).content_length, std::nullopt);
  // Ten bytes never fill a step, so the remainder has to be reported when the body ends.
  EXPECT_EQ(log.progress_total(), 10u);
  EXPECT_TRUE(log.finished());
}

TEST_F(UpdaterClientTest, PackageWhoseSignatureFailsIsRefusedWithoutFinished) {
  const std::string package = package_bytes(200 * 1024);
  std::string tampered = package;
  // Flips one bit and leaves the length alone, so the announced size still agrees and just the
  // signature can tell the difference.
  tampered[1234] ^= 0x20;
  fetcher_->serve(kPackageUrl, tampered, tampered.size());
  EventLog log;
  const auto downloaded = client().download(offered_update(key_.sign(package).file_base64()), log.handler());
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), AppError::conflict("The update signature does not match the release key."));
  // Events have already gone out by the time the signature is checked. A listener must wait for
  // Finished or the result before treating the package as usable.
  EXPECT_FALSE(log.events.empty());
  EXPECT_FALSE(log.finished());
}

TEST_F(UpdaterClientTest, SignaturesThatCannotFitAreRefusedBeforeDownloading) {
  const MinisignTestKey stranger;
  // Each fault can be seen without the package: a minisign signature names its key, the base64 can
  // be decoded, and the address is known. The http row has a signature from the right key, so the
  // address alone causes its refusal.
  const struct {
    const char* reason;
    AvailableUpdate update;
    std::string sentence;
  } cases[] = {
      {"signed by another key", offered_update(stranger.sign("p").file_base64()),
       "The update signature was made with a different key than the release key."},
      {"signature that does not read", offered_update("@@@@"), "The update signature is not valid base64."},
      {"plain http package",
       AvailableUpdate{"1.2.0", "1.1.0", std::nullopt, "http://releases.example.com/p", key_.sign("p").file_base64()},
       "The update package address is not an HTTPS address."},
  };
  for (const auto& c : cases) {
    EventLog log;
    const auto result = client().download(c.update, log.handler());
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error().message, c.sentence) << c.reason;
    EXPECT_TRUE(log.events.empty()) << c.reason;
  }
  EXPECT_TRUE(fetcher_->requests().empty());
}

TEST_F(UpdaterClientTest, BrokenBuiltInKeyIsASetupError) {
  // The offered signature is good, so the setup error must come from the unreadable key in the
  // settings. It is told apart from the conflict errors that a bad release gives.
  auto s = settings();
  s.public_key = "placeholder";
  EventLog log;
  const auto result = UpdateClient(s, fetcher_).download(offered_update(key_.sign("p").file_base64()), log.handler());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, error_code::kSetup);
}

TEST_F(UpdaterClientTest, FailedDownloadReportsNoFinished) {
  fetcher_->fail_with(kPackageUrl, AppError::conflict("The update server did not answer in time."));
  EventLog log;
  const auto result = client().download(offered_update(key_.sign("p").file_base64()), log.handler());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The update server did not answer in time.");
  EXPECT_FALSE(log.finished());
}

TEST_F(UpdaterClientTest, InstallIsNotAvailableOnLinux) {
  // The three bytes are no real package; on Linux the answer does not depend on them.
  const auto result = client().install(DownloadedPackage{"1.2.0", {1, 2, 3}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            AppError::setup("Installing updates is not supported on Linux. Download the new version from the release page."));
}

TEST(UpdaterDefaultSettingsTest, UseTheBuildSettings) {
  ::unsetenv(kEndpointVariable);
  const auto s = default_updater_settings();
  // Written as a literal, so it has to change together with the version the build settings carry.
  EXPECT_EQ(s.current_version, "1.1.0");
  EXPECT_TRUE(is_allowed_update_url(s.endpoint, {})) << s.endpoint;
  EXPECT_TRUE(s.endpoint.ends_with("/latest.json"));
  EXPECT_FALSE(s.url_policy.allow_loopback_http);
  EXPECT_EQ(s.platform_key, current_platform_key());
}

TEST(UpdaterDefaultSettingsTest, TheEnvironmentOverridesOnlyTheEndpoint) {
  struct Case {
    const char* value;
    bool built_in;
    const char* why;
  };
  const Case cases[] = {
      {"https://127.0.0.1:9/latest.json", false, "a set value replaces the endpoint"},
      {"", true, "an empty value keeps the built-in endpoint"},
  };
  ::unsetenv(kEndpointVariable);
  // Read while the variable is unset, to have the built-in values for comparison. The first case
  // then expects a different endpoint, which fails if the settings are cached after their first
  // use.
  const auto built_in = default_updater_settings();
  for (const auto& c : cases) {
    ::setenv(kEndpointVariable, c.value, 1);
    const auto s = default_updater_settings();
    EXPECT_EQ(s.endpoint, c.built_in ? built_in.endpoint : c.value) << c.why;
    EXPECT_EQ(s.public_key, built_in.public_key) << c.why;
    // Even an endpoint on the loopback address does not loosen the policy; the variable changes
    // where to ask, not what is allowed.
    EXPECT_FALSE(s.url_policy.allow_loopback_http) << c.why;
  }
  ::unsetenv(kEndpointVariable);
}

}  // namespace
}  // namespace korvelt::updater
