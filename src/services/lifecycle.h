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
// then disconnects SSH sessions under one short deadline: the two halves below in turn.
void handle_exit(App& app);
// The first half: peer exchanges, local terminals, and every deploy run stopped and
// recorded when this returns.
void stop_work_at_exit(App& app);
// The second half: the SSH sessions disconnected under their deadline.
void close_sessions_at_exit(App& app);

}  // namespace korvelt
