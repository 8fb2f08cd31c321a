/*
 * Turns one event into the bytes that `readFrames` in the page script takes apart, appending them
 * to a batch the caller is building. The two sides share no definition of the layout, so a change
 * to the header or to the order of the fields has to be made in both.
 */
#include "event_frames.h"

#include <cstdint>

#include "records/json/json_writer.h"

namespace korvelt::shell {

namespace {

// Writes exactly four bytes, lowest first: a length of 300 (0x12c) becomes 2c 01 00 00. The page
// reads them with `getUint32(…, true)`.
void append_length(std::string& out, std::size_t length) {
  // Keeps the low 32 bits only, so each field must be shorter than 4 GiB for the reader to find
  // the next one.
  const auto value = static_cast<std::uint32_t>(length);
  // Shifting gives the same byte order whatever the machine's own is, which copying the integer's
  // memory would not.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

// Adds to `out` without clearing it, so repeated calls make one batch. A frame is 13 bytes of
// header plus its three fields: the name `tick` with payload `{}` and no output takes 13 + 4 + 2 =
// 19 bytes, and the next frame starts right there.
void append_event_frame(std::string& out, const Event& event) {
  // Only output names a terminal.
  const bool output = !event.terminal_id.empty();
  std::string payload;
  if (output) {
    payload = R"({"sessionId":)";
    json::append_string(payload, event.terminal_id);
    payload += '}';
  }
  // Both choices are existing strings, so the reference binds to one of them and a large payload
  // is not copied. For terminal output the event's own `payload` is not sent. An empty payload is
  // sent with length 0, and the page hands its listeners null.
  const std::string& json = output ? payload : event.payload;
  out += output ? kEventFrameOutput : kEventFrameJson;
  // Lengths count bytes, not characters, and come in the order the fields follow. The page steps
  // over the output by its length whatever the kind byte says, so the third length is written even
  // when it is 0.
  append_length(out, event.name.size());
  append_length(out, json.size());
  append_length(out, event.output.size());
  out += event.name;
  out += json;
  // Raw bytes with no escaping or terminator: zero bytes and a character cut in half at the end
  // pass unchanged, since the page decodes only the name and the JSON as text.
  out += event.output;
}

}  // namespace korvelt::shell
