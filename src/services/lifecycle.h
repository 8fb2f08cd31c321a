#pragma once
// Start-up and exit of the core, both on the main thread: the setup hook registers the
// shared service objects before the first command runs; the exit handler ends every
// terminal in order when the event loop finishes.

#include "base/app_error.h"

namespace korvelt {

class App;

// Prepares the local store and registers the shared service objects. A failure means
// nothing was registered and start-up must stop.
Result<void> setup_app(App& app);

// Ends every peer exchange of the exit set, closes local terminals, stops deploy runs,
// then disconnects SSH sessions under one short deadline.
void handle_exit(App& app);

}  // namespace korvelt
