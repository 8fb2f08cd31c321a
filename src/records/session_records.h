#pragma once
// SSH sessions as they cross the bridge: the connect request that opens one, the summary
// of a live session and the payloads of the five ssh: events, with the state and reason
// words. Plain data; the request is owned by the connecting command, the rest is written
// only. `ConnectRequest::password` is secret and must never be logged.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "records/auth_method.h"
#include "records/enum_names.h"

namespace korvelt {

struct ConnectRequest {
  std::string host_id;
  std::string host_label;
  std::string address;
  std::uint16_t port = 0;
  std::string username;
  AuthMethod auth_method = AuthMethod::kPassword;
  std::optional<std::string> password;
  // The id of a saved key pair, never key material.
  std::optional<std::string> private_key;
  std::optional<std::string> key_fingerprint;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

enum class SessionState {
  kIdle,
  kConnecting,
  kAuthenticating,
  kOpeningPty,
  kConnected,
  kReconnecting,
  kDisconnecting,
  kDisconnected,
  kFailed,
};

template <>
struct EnumNames<SessionState> {
  static constexpr std::array<std::string_view, 9> kNames{
      "idle",         "connecting",    "authenticating", "opening_pty", "connected",
      "reconnecting", "disconnecting", "disconnected",   "failed"};
};

enum class DisconnectReason { kNetwork, kAuthentication, kHostKey, kUser, kUnknown };

template <>
struct EnumNames<DisconnectReason> {
  static constexpr std::array<std::string_view, 5> kNames{"network", "authentication", "host_key", "user",
                                                          "unknown"};
};

struct SessionInfo {
  std::string id;
  std::string host_id;
  std::string host_label;
  std::string address;
  std::uint16_t port = 0;
  SessionState status = SessionState::kIdle;
  std::int64_t started_at = 0;
};

// "ssh:status"
struct SessionStatusEvent {
  std::string session_id;
  SessionState status = SessionState::kIdle;
  std::optional<DisconnectReason> reason;
};

// "ssh:removed"
struct SessionRemovedEvent {
  std::string session_id;
  DisconnectReason reason = DisconnectReason::kUnknown;
};

// "ssh:host-key": the session waits for the user's answer.
struct HostKeyPrompt {
  std::string session_id;
  std::string address;  // "host:port", the text the key would be stored under
  std::uint16_t port = 0;
  std::string algorithm;
  std::string key_type;
  std::string fingerprint;
  bool already_known = false;
  bool conflict = false;
};

// "ssh:data": the output bytes as received, in standard base64.
struct SshDataEvent {
  std::string session_id;
  Base64Text data;
};

// "ssh:error"
struct SshErrorEvent {
  std::string session_id;
  std::string message;
};

}  // namespace korvelt
