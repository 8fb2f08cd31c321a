#pragma once
// Status lines as users are shown them: the number, a space and its standard reason
// phrase ("429 Too Many Requests"), or "<unknown status code>" for a number without one.
// Our own table; pure.

#include <string>
#include <string_view>

namespace korvelt::http {

// Nothing (empty) for a code without a standard phrase.
std::string_view reason_phrase(long status);
std::string status_with_reason(long status);

inline bool is_success_status(long status) { return status >= 200 && status < 300; }

}  // namespace korvelt::http
