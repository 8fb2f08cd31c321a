#pragma once
// The shared object of the local store: the one connection pool, registered at start-up
// and handed to commands as `state`. Immutable after registration; safe from any thread.

#include "storage/sqlite/pool.h"

namespace korvelt {

struct AppState {
  db::DbPool pool;
};

}  // namespace korvelt
