#pragma once
// Where SFTP requests go: the request channel of a conversation. A writer builds
// requests and hands them over; the sink numbers and sends them.

#include <cstdint>
#include <string>

namespace korvelt::sftp {

class RequestSink {
 public:
  virtual ~RequestSink() = default;
  virtual std::uint32_t new_id() = 0;
  virtual void send(std::uint32_t id, std::string request) = 0;
};

}  // namespace korvelt::sftp
