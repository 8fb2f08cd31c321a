#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that speak to the network: each request
// gets the next answer of its script (the last one repeats), sent in the chosen pieces
// with a pause between them, optionally followed by silence until the client leaves.
// Every request is kept for inspection. Serves one connection at a time on its own
// thread; the methods may be called from the test's thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvelt::testing_support {

struct CapturedRequest {
  std::string method;
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // Empty when the request did not carry it.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct ScriptedAnswer {
  std::vector<std::string> pieces;  // raw bytes, head included
  std::chrono::milliseconds pause{0};
  bool stall_after = false;
  // When not empty, sent again and again after the pieces until the client leaves.
  std::string repeat_after;
};

// A whole answer with its length and "Connection: close".
ScriptedAnswer http_answer(int status, std::string body, std::string_view content_type = "application/json");
// A 200 event stream whose body pieces are sent one by one; the body ends when the
// connection closes.
ScriptedAnswer event_stream_answer(std::vector<std::string> body_pieces,
                                   std::chrono::milliseconds pause = std::chrono::milliseconds(30));
// A 200 answer without a length that starts with `start` and then sends `repeated`
// without end.
ScriptedAnswer endless_answer(std::string_view content_type, std::string start, std::string repeated);
// The head of a 200 answer and then nothing.
ScriptedAnswer stalled_answer();

class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(std::vector<ScriptedAnswer> script = {});
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // Appends to the script.
  void add(ScriptedAnswer answer);
  // "http://127.0.0.1:PORT" followed by the path.
  std::string url(std::string_view path = "") const;
  std::vector<CapturedRequest> requests() const;

 private:
  void serve();
  void answer(int connection);
  ScriptedAnswer next_answer();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<ScriptedAnswer> script_;
  std::size_t next_ = 0;
  std::vector<CapturedRequest> requests_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvelt::testing_support
