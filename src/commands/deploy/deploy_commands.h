#pragma once
// The seventeen deploy_ commands. Each reads its arguments, then passes the deploy
// switch of the settings before anything else; they run on the blocking pool because
// git, the database and a live session may hold them for a while.

namespace korvelt {

class Dispatcher;

void register_deploy_commands(Dispatcher& dispatcher);

}  // namespace korvelt
