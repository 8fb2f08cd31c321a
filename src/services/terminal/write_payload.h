#pragma once
// The input form of ssh_write and local_pty_write: plain text is sent as its UTF-8 bytes;
// "base64:" followed by Base64 sends the decoded bytes, skipping white space and any
// character outside the standard alphabet. Pure; safe from any thread.

#include <string>
#include <string_view>

namespace korvelt {

std::string decode_write_payload(std::string_view data);

}  // namespace korvelt
