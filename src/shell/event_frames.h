#pragma once
// A batch of events as the page reads it from its event stream. Each event is a kind byte
// (0 an event with a JSON payload, 1 terminal output), three little-endian 32-bit lengths (the
// name, the payload's JSON text, the output) and then those three. Output goes as its bytes,
// with {"sessionId":<terminal>} for payload; the page adds the bytes to it as `data`.

#include <string>

#include "app/event_sink.h"

namespace korvelt::shell {

inline constexpr char kEventFrameJson = 0;
inline constexpr char kEventFrameOutput = 1;

void append_event_frame(std::string& out, const Event& event);

}  // namespace korvelt::shell
