#pragma once
// The connect routine of an interactive session: our own TCP socket under one time
// limit (name lookup included), the handshake with the fixed algorithm lists, the
// host-key decision, password or key login, pseudo-terminal and shell, with a status
// event at every step and the failure events of each step. On success the session's
// thread is running and the handle is returned for registration. Runs on the caller's
// worker thread and blocks it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/app_error.h"
#include "records/session_records.h"
#include "services/ssh/resolved_auth.h"
#include "services/ssh/session_handle.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class ForwardOpeningBudget;
class HostKeyTrust;
class OutputFlow;
class SessionEventSink;

struct SshTimings {
  // TCP connect and handshake together; the user's host-key answer is not counted.
  std::chrono::milliseconds connect_limit{std::chrono::seconds(8)};
  std::chrono::milliseconds host_key_wait{std::chrono::seconds(300)};
  // Each blocking step of the login (authentication, channel, pseudo-terminal, shell).
  std::chrono::milliseconds login_step_limit{std::chrono::seconds(30)};
  std::chrono::milliseconds keepalive_interval{std::chrono::seconds(30)};
  int keepalive_max = 5;
  // Longest sleep of a session thread with nothing to do.
  std::chrono::milliseconds idle_poll{std::chrono::seconds(1)};
  // The wait for each SFTP reply of an upload over the session.
  std::chrono::milliseconds sftp_request_limit{std::chrono::seconds(10)};
  std::chrono::milliseconds shutdown_deadline{std::chrono::seconds(2)};
  std::chrono::milliseconds shutdown_poll{25};
  // Forwarded connections being opened at once across all sessions; 0 takes half the
  // open-file limit.
  std::size_t forward_opening_ceiling = 0;
};

struct ConnectAttempt {
  ConnectRequest request;
  ResolvedAuth auth;
  std::string session_id;
  std::string host_label;
  std::string host_id;
  std::shared_ptr<SessionEventSink> events;
  std::shared_ptr<HostKeyTrust> trust;
  db::DbPool pool;
  SshTimings timings;
  // Null when no page acknowledges output: the session is never held back.
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<ForwardOpeningBudget> forward_openings;
};

Result<SshSessionHandle> ssh_connect_authenticate(ConnectAttempt attempt);

// How a password answers one round of a keyboard-interactive login: a round without
// prompts needs nothing, one prompt that does not echo takes the password, once per
// login; anything more asks what the password cannot answer.
enum class PromptAnswer { kNothing, kPassword, kUnanswerable };
PromptAnswer answer_for_prompts(int prompts, bool any_echoes, bool password_given);

// The algorithm lists offered to servers (the host-key list depends on what is trusted).
namespace ssh_algorithms {
inline constexpr const char* kKeyExchange =
    "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
inline constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
inline constexpr const char* kMacs =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256,"
    "hmac-sha1-etm@openssh.com,hmac-sha1";
inline constexpr const char* kCompression = "none,zlib,zlib@openssh.com";
}  // namespace ssh_algorithms

}  // namespace korvelt
