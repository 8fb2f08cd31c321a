/*
 * Runs a libssh server on a loopback port that offers nothing but keyboard-interactive login and
 * refuses whatever the client replies. The constructor binds the port and starts a thread, which
 * polls for a connection, takes it through key exchange and a message loop, and then polls again.
 * The destructor and that thread share a stop flag and the current connection's descriptor;
 * shutting that descriptor down ends a blocked read, so that the join can finish.
 */
#include "tests/support/scripted_ssh_server.h"

#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "tests/support/tcp_peers.h"

namespace korvelt::testing_support {

namespace {

// The server's end of one connection, freed with it.
struct ServerParts {
  ssh_key host_key = nullptr;
  ssh_bind bind = nullptr;
  ssh_session session = nullptr;
  // The key is still held here only if the bind did not take it over; otherwise the pointer was
  // cleared, which prevents a second free.
  ~ServerParts() {
    if (session != nullptr) ssh_free(session);
    if (bind != nullptr) ssh_bind_free(bind);
    if (host_key != nullptr) ssh_key_free(host_key);
  }
};

}  // namespace

ScriptedSshServer::ScriptedSshServer(int prompts) : prompts_(prompts), listener_(listen_loopback(0, 8)) {
  port_ = bound_port(listener_.get());
  // Started last, since the thread uses the listener and the flags at once.
  server_ = std::thread([this] { serve(); });
}

ScriptedSshServer::~ScriptedSshServer() {
  stopping_ = true;
  // Wakes a connection waiting for the client's next message.
  if (const int fd = connection_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  server_.join();
}

void ScriptedSshServer::serve() {
  while (!stopping_) {
    pollfd ready{listener_.get(), POLLIN, 0};
    // The 50 ms limit bounds how long a stop goes unnoticed while no client connects.
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connection_ = fd;
    // The destructor sets the flag before it reads connection_, and this thread does the reverse.
    // If the destructor still saw -1, the flag is visible here, so one of the two shuts the socket
    // down.
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
    serve_connection(fd);  // libssh closes the socket with the session
    connection_ = -1;
  }
}

void ScriptedSshServer::serve_connection(int fd) {
  ServerParts parts;
  parts.bind = ssh_bind_new();
  parts.session = ssh_new();
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &parts.host_key) != SSH_OK ||
      ssh_bind_options_set(parts.bind, SSH_BIND_OPTIONS_IMPORT_KEY, parts.host_key) != SSH_OK) {
    return;
  }
  parts.host_key = nullptr;  // the bind owns it now
  if (ssh_bind_accept_fd(parts.bind, parts.session, fd) != SSH_OK) return;
  if (ssh_handle_key_exchange(parts.session) != SSH_OK) return;
  ssh_set_auth_methods(parts.session, SSH_AUTH_METHOD_INTERACTIVE);
  std::vector<std::string> texts;
  for (int i = 0; i < prompts_; ++i) texts.push_back("Code " + std::to_string(i + 1) + ": ");
  // Pointers are taken only once texts is complete, because growing that vector could move the
  // strings. With two prompts they point to "Code 1: " and "Code 2: ".
  std::vector<const char*> prompts;
  for (const auto& text : texts) prompts.push_back(text.c_str());
  std::vector<char> echo(texts.size(), 0);
  while (ssh_message message = ssh_message_get(parts.session)) {
    // A client's answers arrive as an interactive auth request too. Without the response check
    // they would bring another round and raise the count, instead of being refused below.
    if (ssh_message_type(message) == SSH_REQUEST_AUTH && ssh_message_subtype(message) == SSH_AUTH_METHOD_INTERACTIVE &&
        !ssh_message_auth_kbdint_is_response(message)) {
      ssh_message_auth_interactive_request(message, "", "", static_cast<unsigned int>(prompts.size()),
                                           prompts.data(), echo.data());
      ++rounds_sent_;
    } else {
      if (ssh_message_type(message) == SSH_REQUEST_AUTH) {
        ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_INTERACTIVE);
      }
      ssh_message_reply_default(message);
    }
    ssh_message_free(message);
  }
}

}  // namespace korvelt::testing_support
