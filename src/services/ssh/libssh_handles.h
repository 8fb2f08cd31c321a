#pragma once
// Owning handles of libssh objects. Internal to src/services/ssh: this header pulls in
// libssh and must stay out of every header that other folders include. A session and its
// channels belong to one thread at a time.

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <type_traits>

namespace korvelt {

struct SshSessionFree {
  void operator()(ssh_session session) const { ssh_free(session); }
};
struct SshChannelFree {
  void operator()(ssh_channel channel) const { ssh_channel_free(channel); }
};
struct SshKeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};

using SshSessionPtr = std::unique_ptr<std::remove_pointer_t<ssh_session>, SshSessionFree>;
using SshChannelPtr = std::unique_ptr<std::remove_pointer_t<ssh_channel>, SshChannelFree>;
using SshKeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyFree>;

// The library's text for the session's last failure.
inline std::string ssh_error_text(ssh_session session) {
  const char* text = ssh_get_error(session);
  return text != nullptr && *text != '\0' ? text : "unknown error";
}

// The text for a channel that could not be opened: a server that allows no more
// channels on the connection (say, one session at a time) is named as such instead of
// the library's wording.
inline std::string channel_open_error_text(ssh_session session) {
  const std::string text = ssh_error_text(session);
  if (text.starts_with("Channel opening failure")) return "the server refused another channel on this connection";
  return text;
}

// Once per process, before the first session.
void ensure_libssh_initialised();

}  // namespace korvelt
