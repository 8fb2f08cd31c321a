#pragma once
// The program's end once its main loop has ended: every peer exchange, terminal, deploy
// run and session ended in order, the workers joined, then the process ended without
// destroying anything (the App, the services, static objects) that a thread a stalled
// peer still holds may use. Should the exit still be held when its backstop's deadline
// passes, the backstop ends the process, but never before the deploy runs are recorded.
// Called once, on the main thread.

namespace korvelt {
class App;
}

namespace korvelt::shell {

class ExitBackstop;

// The exit's steps in order; `backstop` is told once the deploy runs are recorded.
void run_exit(App& app, ExitBackstop& backstop);

[[noreturn]] void end_program(App& app);

}  // namespace korvelt::shell
