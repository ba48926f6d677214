#pragma once

// The system's requests to end the program (a logout, a shutdown, kill, Ctrl+C, a closed
// terminal), taken on a thread of their own so the program can close as it would by its own
// choice: work stopped, state saved, a normal exit.

#include <functional>

namespace vantor::platform {

// Holds the termination signals back from this thread and every thread it starts later, so
// that only the watcher below takes them. Call it first thing, before any thread exists.
// Children started through `spawn_process` get them back as usual.
void hold_termination_signals();

// Starts the watcher thread: each termination signal held back above calls `on_request` there
// (not in a signal handler, so it may lock and allocate). False when no thread could start; the
// calling thread then takes the signals back, so they end the program as they would have.
[[nodiscard]] bool watch_termination_signals(std::function<void()> on_request);

}  // namespace vantor::platform
