#include "services/ssh/ssh_connect.h"

#include <unistd.h>

#include <mutex>
#include <utility>

#include "base/clock.h"
#include "base/logger.h"
#include "services/keys/signing_key.h"
#include "services/ssh/client_session.h"
#include "services/ssh/host_key.h"
#include "services/ssh/host_key_trust.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_event_sink.h"
#include "services/ssh/session_loop.h"
#include "services/ssh/sftp/sftp_request_channel.h"
#include "services/ssh/ssh_log.h"
#include "services/ssh/tcp_connect.h"
#include "services/terminal/terminal_size.h"

namespace korvelt {

void ensure_libssh_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAgentNotEnabled = "SSH agent authentication is not enabled in Phase 4.";
constexpr const char* kInteractiveLoginUnanswered =
    "The server asks for an interactive login that Korvelt Terminal does not answer.";
// Rounds of keyboard-interactive prompts beyond which a server only keeps the login waiting.
constexpr int kMaxPromptRounds = 8;
// libssh drops a round it refuses (too many prompts) and goes on waiting for the server;
// the interactive login waits in slices of this length so that it sees the refusal at once.
constexpr auto kInteractiveSlice = std::chrono::milliseconds(100);
constexpr const char* kHostKeyRejected =
    "Could not connect to the remote host. The connection was not made because its host key was rejected.";
// A failed attempt's goodbye is flushed with a short bound; the server may be gone.
constexpr auto kGoodbyeLimit = std::chrono::milliseconds(500);

// A failure after the handle exists: the error event, the failed status with its reason,
// and the error returned to the caller.
struct ConnectFailure {
  std::string event_message;
  AppError error;
  DisconnectReason reason;
  bool say_goodbye = false;
};

class Connection {
 public:
  explicit Connection(ConnectAttempt attempt)
      : attempt_(std::move(attempt)),
        handle_(SessionInfo{attempt_.session_id, attempt_.host_id, attempt_.host_label, attempt_.request.address,
                            attempt_.request.port, SessionState::kConnecting, started_at()}) {}

  ~Connection() {
    wipe_secret(attempt_.request.password);
    shell_.reset();
    end_client_session(std::move(session_), socket_, kGoodbyeLimit);
  }

  Result<SshSessionHandle> run() {
    step(SessionState::kConnecting);
    if (auto failure = handshake()) return fail(report(std::move(*failure)));
    step(SessionState::kAuthenticating);
    auto login = authenticate();
    attempt_.auth = ResolvedAuth{};  // secrets are not kept past the login
    if (!login) return fail(std::move(login.error()));  // an early return: no events, no goodbye
    if (auto failure = *login) return fail(report(std::move(*failure)));
    step(SessionState::kOpeningPty);
    if (auto failure = open_shell()) return fail(report(std::move(*failure)));
    step(SessionState::kConnected);
    return hand_over();
  }

 private:
  static std::int64_t started_at() {
    const auto now = now_unix_seconds();
    return now ? *now : 0;
  }

  const std::string& id() const { return attempt_.session_id; }

  void step(SessionState state) {
    handle_.set_session_status(state);
    attempt_.events->emit_ssh_status(id(), state, std::nullopt);
  }

  AppError report(ConnectFailure failure) {
    attempt_.events->emit_ssh_error(id(), failure.event_message);
    handle_.fail_session(failure.error);
    attempt_.events->emit_ssh_status(id(), SessionState::kFailed, failure.reason);
    if (failure.say_goodbye) {
      // Reason code 11 (by application); the library writes its own description.
      end_client_session(std::move(session_), std::exchange(socket_, HandedSocket{}), kGoodbyeLimit);
    }
    return failure.error;
  }

  std::string shown_host() const { return host_without_user(attempt_.request.address); }

  ConnectFailure connect_error(std::string detail, DisconnectReason reason = DisconnectReason::kNetwork) const {
    return {"Could not connect to " + shown_host() + ": " + detail,
            AppError::conflict("Could not connect to the remote host."), reason};
  }

  ConnectFailure timed_out() const {
    return {"Connection to " + shown_host() + " timed out.",
            AppError::conflict("The remote host did not respond in time."), DisconnectReason::kNetwork};
  }

  void set_timeout(std::chrono::milliseconds limit) { set_blocking_time_limit(session_.get(), limit); }

  bool configure(int socket, const std::string& host_keys) {
    const ConnectRequest& request = attempt_.request;
    return configure_client_session(session_.get(), {request.address, request.port, request.username, host_keys},
                                    socket);
  }

  std::optional<ConnectFailure> handshake() {
    const ConnectRequest& request = attempt_.request;
    const std::string address = format_host_port(request.address, request.port);
    const auto deadline = Clock::now() + attempt_.timings.connect_limit;
    auto socket = tcp_connect(request.address, request.port, deadline);
    if (!socket) return socket.error().timed_out ? timed_out() : connect_error(socket.error().detail);

    ensure_libssh_initialised();
    session_.reset(ssh_new());
    const std::string host_keys = host_key_algorithm_preference(attempt_.trust->stored_keys(address));
    const int fd = socket->release();
    if (!session_ || !configure(fd, host_keys)) {
      ::close(fd);  // the socket option comes last, so libssh never took it
      return connect_error(session_ ? ssh_error_text(session_.get()) : "out of memory");
    }
    socket_ = note_handed_socket(fd);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return timed_out();
    // A little beyond our own limit, so that our clock decides what counts as a time-out.
    set_timeout(left + std::chrono::milliseconds(50));
    if (ssh_connect(session_.get()) != SSH_OK) {
      if (Clock::now() >= deadline) return timed_out();
      return connect_error(ssh_error_text(session_.get()));
    }
    set_timeout(attempt_.timings.login_step_limit);
    return check_host_key(address);
  }

  // After the key exchange, before any login: the user's wait is outside the time limit.
  std::optional<ConnectFailure> check_host_key(const std::string& address) {
    auto described = read_server_key(session_.get());
    if (!described) return connect_error(described.error().message, DisconnectReason::kHostKey);
    HostKeyPrompt prompt{id(), address, attempt_.request.port, described->algorithm, described->key_type,
                         described->fingerprint, false, false};
    const HostKeyDecision decision = attempt_.trust->verify_host_key(std::move(prompt), *attempt_.events);
    if (decision != HostKeyDecision::kAccept) {
      ConnectFailure refused = connect_error("the server's host key was not trusted", DisconnectReason::kHostKey);
      if (decision == HostKeyDecision::kReject) refused.error = AppError::conflict(kHostKeyRejected);
      return refused;
    }
    return std::nullopt;
  }

  ConnectFailure login_failure(AppError error) const {
    return {error.message, error, DisconnectReason::kAuthentication, true};
  }

  // A server whose login grace time ran out while the user looked at the host key has
  // closed the connection: that is a network failure worth a retry, not a wrong login.
  std::optional<ConnectFailure> transport_lost() const {
    if (ssh_get_status(session_.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR) || ssh_is_connected(session_.get()) == 0) {
      return connect_error(ssh_error_text(session_.get()));
    }
    return std::nullopt;
  }

  // An outer failure is an early return (no events); an inner one is a login failure.
  Result<std::optional<ConnectFailure>> authenticate() {
    ResolvedAuth& auth = attempt_.auth;
    switch (auth.method) {
      case AuthMethod::kPassword: {
        if (!auth.password || auth.password->empty()) {
          return login_failure(AppError::validation("A password is required to connect."));
        }
        int rc = ssh_userauth_password(session_.get(), nullptr, auth.password->c_str());
        if (rc == SSH_AUTH_DENIED && offers_interactive_instead_of_password()) {
          if (auto failure = interactive_login(*auth.password, rc)) return failure;
        }
        return password_outcome(rc);
      }
      case AuthMethod::kKey: {
        if (!auth.private_key || auth.private_key->empty()) {
          return fail(AppError::validation("A private key is required to connect with key authentication."));
        }
        auto key = decode_signing_key(*auth.private_key);
        if (!key) return fail(std::move(key.error()));
        const int rc = ssh_userauth_publickey(session_.get(), nullptr, key->get());
        if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
        if (auto lost = transport_lost()) return lost;
        if (rc == SSH_AUTH_ERROR) {
          log::warn(kSshLogTarget, "ssh public-key authentication error", {{"error", ssh_error_text(session_.get())}});
        }
        // In blocking mode libssh answers "again" only when the step's time limit ran out.
        if (rc == SSH_AUTH_AGAIN) {
          return login_failure(AppError::conflict("Key authentication failed: " +
                                                  no_answer_text(attempt_.timings.login_step_limit) + "."));
        }
        return login_failure(AppError::conflict("Key authentication failed."));
      }
      case AuthMethod::kAgent:
        break;
    }
    return login_failure(AppError::validation(kAgentNotEnabled));
  }

  std::optional<ConnectFailure> password_outcome(int rc) {
    if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
    if (auto lost = transport_lost()) return lost;
    if (rc == SSH_AUTH_ERROR) {
      log::warn(kSshLogTarget, "ssh authentication error", {{"error", ssh_error_text(session_.get())}});
    }
    return login_failure(AppError::conflict("Authentication failed."));
  }

  // Read from the server's refusal of the password login: the methods that can go on.
  bool offers_interactive_instead_of_password() {
    const int methods = ssh_userauth_list(session_.get(), nullptr);
    return (methods & SSH_AUTH_METHOD_PASSWORD) == 0 && (methods & SSH_AUTH_METHOD_INTERACTIVE) != 0;
  }

  // Servers that take passwords only through keyboard-interactive prompts (PAM) get the
  // password as the answer to their one hidden prompt. `rc` is the login's outcome.
  std::optional<ConnectFailure> interactive_login(const std::string& password, int& rc) {
    ssh_session s = session_.get();
    bool password_given = false;
    rc = interactive_step();
    for (int round = 0; rc == SSH_AUTH_INFO; ++round) {
      const int prompts = ssh_userauth_kbdint_getnprompts(s);
      bool any_echoes = false;
      for (int i = 0; i < prompts; ++i) {
        char echo = 0;
        ssh_userauth_kbdint_getprompt(s, static_cast<unsigned int>(i), &echo);
        any_echoes = any_echoes || echo != 0;
      }
      const PromptAnswer answer = round < kMaxPromptRounds ? answer_for_prompts(prompts, any_echoes, password_given)
                                                           : PromptAnswer::kUnanswerable;
      if (answer == PromptAnswer::kUnanswerable) {
        return login_failure(AppError::conflict(kInteractiveLoginUnanswered));
      }
      if (answer == PromptAnswer::kPassword) {
        ssh_userauth_kbdint_setanswer(s, 0, password.c_str());
        password_given = true;
      }
      rc = interactive_step();
    }
    // A round libssh refused (more prompts than it takes) is one the password cannot answer.
    if (rc != SSH_AUTH_SUCCESS && rc != SSH_AUTH_DENIED && ssh_get_error_code(s) == SSH_FATAL &&
        !transport_lost()) {
      return login_failure(AppError::conflict(kInteractiveLoginUnanswered));
    }
    return std::nullopt;
  }

  // One exchange of the interactive login within the step limit, ended early by an error
  // libssh records without ending its wait.
  int interactive_step() {
    ssh_session s = session_.get();
    const auto deadline = Clock::now() + attempt_.timings.login_step_limit;
    set_timeout(std::min<std::chrono::milliseconds>(kInteractiveSlice, attempt_.timings.login_step_limit));
    int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    while (rc == SSH_AUTH_AGAIN && ssh_get_error_code(s) != SSH_FATAL && Clock::now() < deadline) {
      rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    set_timeout(attempt_.timings.login_step_limit);
    return rc;
  }

  std::optional<ConnectFailure> open_shell() {
    ssh_session s = session_.get();
    shell_.reset(ssh_channel_new(s));
    if (!shell_ || ssh_channel_open_session(shell_.get()) != SSH_OK) {
      log::warn(kSshLogTarget, "channel open failed", {{"error", ssh_error_text(s)}});
      shell_.reset();
      return ConnectFailure{"The remote host refused the channel.",
                            AppError::conflict("The remote host refused the channel."), DisconnectReason::kNetwork,
                            true};
    }
    const TerminalSize size = clamp_terminal_size(attempt_.request.cols, attempt_.request.rows);
    if (ssh_channel_request_pty_size(shell_.get(), "xterm-256color", size.cols, size.rows) != SSH_OK) {
      log::warn(kSshLogTarget, "pty request failed", {{"error", ssh_error_text(s)}});
      return ConnectFailure{"The remote host rejected the PTY request.",
                            AppError::conflict("The remote host rejected the PTY request."),
                            DisconnectReason::kNetwork};
    }
    if (ssh_channel_request_shell(shell_.get()) != SSH_OK) {
      log::warn(kSshLogTarget, "shell request failed", {{"error", ssh_error_text(s)}});
      return ConnectFailure{"The remote host did not provide an interactive shell.",
                            AppError::conflict("The remote host did not provide an interactive shell."),
                            DisconnectReason::kNetwork};
    }
    return std::nullopt;
  }

  Result<SshSessionHandle> hand_over() {
    SessionThreadParts parts{attempt_.host_id,
                             handle_,
                             attempt_.pool,
                             std::move(session_),
                             std::exchange(socket_, HandedSocket{}),
                             std::move(shell_),
                             attempt_.events,
                             SessionLoopTimings{.keepalive_interval = attempt_.timings.keepalive_interval,
                                                .keepalive_max = attempt_.timings.keepalive_max,
                                                .idle_poll = attempt_.timings.idle_poll,
                                                .sftp_request_limit = attempt_.timings.sftp_request_limit},
                             attempt_.flow,
                             attempt_.forward_openings};
    if (!start_session_thread(std::move(parts))) {
      const AppError error = AppError::conflict("Could not start the session.");
      handle_.fail_session(error);
      attempt_.events->emit_ssh_status(id(), SessionState::kFailed, DisconnectReason::kUnknown);
      return fail(error);
    }
    return handle_;
  }

  ConnectAttempt attempt_;
  SshSessionHandle handle_;
  SshSessionPtr session_;
  HandedSocket socket_;
  SshChannelPtr shell_;
};

}  // namespace

PromptAnswer answer_for_prompts(int prompts, bool any_echoes, bool password_given) {
  if (prompts == 0) return PromptAnswer::kNothing;
  if (prompts == 1 && !any_echoes && !password_given) return PromptAnswer::kPassword;
  return PromptAnswer::kUnanswerable;
}

Result<SshSessionHandle> ssh_connect_authenticate(ConnectAttempt attempt) {
  if (attempt.session_id.empty()) attempt.session_id = new_uuid();
  return Connection(std::move(attempt)).run();
}

}  // namespace korvelt
