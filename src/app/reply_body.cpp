#include "app/reply_body.h"

namespace korvelt::records {

Rejection json_error_rejection(const std::exception& error) {
  return reject_text(std::string("JSON error: ") + error.what());
}

}  // namespace korvelt::records
