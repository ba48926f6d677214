#pragma once

// The system's requests to end the program (a logout, a shutdown, kill, Ctrl+C, a closed
// terminal), taken on a thread of their own so the program can close as it would by its own
// choice: work stopped, state saved, a normal exit.
//
// The signals are caught by a handler that only wakes the watcher thread; no thread ever blocks
// them. A blocked signal would be inherited by every program started from a blocking thread (a
// library's bus, keyring or accessibility helpers as much as our own), which then couldn't be
// ended by the system's requests either; a caught signal is back at its default in them.

#include <functional>

namespace vantor::platform {

// Catches the termination signals from now on; each one is kept for the watcher below, so one
// that comes before the watcher runs is taken as soon as it does. Call it early in the start, so
// that a request during the start doesn't end the program abruptly. A second call does nothing.
void catch_termination_signals();

// Starts the watcher thread: each termination signal caught above calls `on_request` there (not
// in a signal handler, so it may lock and allocate); signals that come close together may be
// taken as one request. False when they aren't being caught or no thread could start; the
// signals then have their default effect again, a request that came meanwhile included. So they
// do once the watcher can no longer take them (its wake-ups can't be read), a request that came
// and wasn't taken included.
[[nodiscard]] bool watch_termination_signals(std::function<void()> on_request);

// Gives the termination signals their default effect back, an abrupt end, for a program that
// ends without watching them, such as one that only shows why it can't start: a request never
// waits for it. One that came meanwhile ends the program now.
void end_on_termination_signals();

// From now on, a process forked from this one (SDL shows its message window from such a copy of
// the program) ends when this one does: a request to end sent to this process alone, as a task
// manager's or `kill`'s is, would otherwise leave the copy and its window behind. For a program
// that starts nothing that should outlive it: whatever such a fork goes on to run goes with it.
void end_forked_children_with_this_process();

}  // namespace vantor::platform
