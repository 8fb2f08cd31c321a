/*
 * Setup reports success at once, and exit handling does nothing.
 */
#include "app/lifecycle.h"

#include "app/app.h"

namespace korvelt {

Result<void> setup_app(App&) {
  return {};
}

void handle_exit(App&) {}

}  // namespace korvelt
