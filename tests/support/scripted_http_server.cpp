/*
 * Accepts loopback connections one after another on a background thread, reads one request from
 * each, records it, plays the next scripted answer and closes. The script, the recorded requests
 * and the stop flag are shared with the test's thread under one mutex, which is not held while
 * bytes are sent or awaited. Destruction raises the flag, wakes the accept call and joins the
 * thread before the listener is closed.
 */
#include "tests/support/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace korvelt::testing_support {

namespace {

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char above 127 could become.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

bool send_all(int connection, std::string_view data) {
  while (!data.empty()) {
    // A send may take only part of the data, so the rest goes round again. MSG_NOSIGNAL turns a
    // client that has left into an error return instead of a SIGPIPE that would end the test
    // process.
    const auto wrote = send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Head and body of one request; false when the client left first.
bool read_request(int connection, CapturedRequest& out) {
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  // The search runs over all bytes gathered so far, so a blank line split between two receives is
  // still found.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const auto got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  out.method = request_line.substr(0, first_space);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
  // characters from position 4.
  out.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // line_end marks the line break before the next header and becomes npos at the last one, because
  // head excludes the closing blank line. A repeated header name keeps its last value.
  while (line_end != std::string::npos && line_end < head.size()) {
    const auto start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) out.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  // The receives for the head may already have brought part of the body. With a Content-Length of
  // 10 and 4 bytes here, the loop below waits for 6 more; without that header it waits for none.
  out.body = data.substr(head_end + 4);
  const auto length = out.header("content-length");
  const std::size_t wanted = length.empty() ? 0 : std::stoul(length);
  while (out.body.size() < wanted) {
    const auto got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    out.body.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

std::string status_line(int status) { return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n"; }

}  // namespace

std::string CapturedRequest::header(std::string_view name) const {
  const auto found = headers.find(lower(std::string(name)));
  return found == headers.end() ? std::string() : found->second;
}

bool CapturedRequest::has_header(std::string_view name) const { return headers.contains(lower(std::string(name))); }

ScriptedAnswer http_answer(int status, std::string body, std::string_view content_type) {
  return {{status_line(status) + "Content-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body},
          std::chrono::milliseconds(0),
          false,
          {}};
}

ScriptedAnswer event_stream_answer(std::vector<std::string> body_pieces, std::chrono::milliseconds pause) {
  ScriptedAnswer answer;
  // The head is a piece of its own, so the pause also falls between it and the first body piece.
  answer.pieces.push_back(status_line(200) + "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n");
  for (auto& piece : body_pieces) answer.pieces.push_back(std::move(piece));
  answer.pause = pause;
  return answer;
}

ScriptedAnswer endless_answer(std::string_view content_type, std::string start, std::string repeated) {
  ScriptedAnswer answer;
  answer.pieces.push_back(status_line(200) + "Content-Type: " + std::string(content_type) +
                          "\r\nConnection: close\r\n\r\n" + start);
  answer.repeat_after = std::move(repeated);
  return answer;
}

ScriptedAnswer stalled_answer() {
  return {{status_line(200) + "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n"},
          std::chrono::milliseconds(0),
          true,
          {}};
}

ScriptedHttpServer::ScriptedHttpServer(std::vector<ScriptedAnswer> script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the system picks a free one at bind and getsockname reads it
  // back into address.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("loopback listener could not start");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the other members at once.
  thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Closing waits until after the join, so the descriptor number cannot be reused while the thread
  // still accepts on it. The shutdown makes a blocked accept4 fail, which ends serve().
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

void ScriptedHttpServer::add(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

std::string ScriptedHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<CapturedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedAnswer ScriptedHttpServer::next_answer() {
  std::lock_guard lock(mutex_);
  // Returns without advancing next_, so an answer added later is still played from the first.
  if (script_.empty()) return http_answer(500, "{\"error\":\"no scripted answer\"}");
  // next_ keeps counting past the end and the index is clamped: with two answers and next_ at 5,
  // index 1 is played again. The return copies the answer while the lock is held, since add() may
  // reallocate the script.
  const auto& answer = script_[std::min(next_, script_.size() - 1)];
  ++next_;
  return answer;
}

void ScriptedHttpServer::serve() {
  for (;;) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    answer(connection);
    close(connection);
  }
}

void ScriptedHttpServer::answer(int connection) {
  CapturedRequest request;
  if (!read_request(connection, request)) return;
  {
    // Recorded before any byte of the answer goes out, so a client that has its answer finds its
    // request in requests(). A request cut short is neither recorded nor uses up an answer.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const ScriptedAnswer answer = next_answer();
  for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
    if (i > 0 && answer.pause.count() > 0) std::this_thread::sleep_for(answer.pause);
    if (!send_all(connection, answer.pieces[i])) return;
  }
  while (!answer.repeat_after.empty()) {
    if (!send_all(connection, answer.repeat_after)) return;
    // Taken afresh each round and released at its end, so the destructor can set the flag between
    // two sends.
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  if (!answer.stall_after) return;
  // Silence until the client gives up or the server stops.
  for (;;) {
    pollfd watched{connection, POLLIN, 0};
    // The 50 ms limit bounds how long a stop goes unnoticed. Further bytes from the client are
    // dropped; a receive of zero or less means it has left.
    if (poll(&watched, 1, 50) > 0) {
      char scratch[256];
      if (recv(connection, scratch, sizeof scratch, 0) <= 0) return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
}

}  // namespace korvelt::testing_support
