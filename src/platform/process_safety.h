#pragma once

// What the process does, once at its start, to keep its secrets in and to leave the programs
// that libraries start as those programs expect to be started.

namespace vantor::platform {

// Keeps the process's memory to itself: no core dump when it crashes (a crash collector would
// keep or send the typed password and the tokens with it), and no debugger, tracer or /proc
// reader of the same user can attach to it or read its memory (root still can). A debugger that
// started the program keeps tracing it. Called before the first secret is read; false when the
// system refused.
[[nodiscard]] bool keep_memory_private();

// Libraries ignore SIGPIPE for the whole process (GLib's sockets, libdbus's connections), and
// their worker threads block nearly every signal (TERM, INT, HUP, CHLD, PIPE) so that signals
// reach the main thread; a program started from a fork() of the process keeps both, an ignored
// signal ignored and the forking thread's mask blocked, through exec. libdbus starts the session
// bus's helper so, from SDL and from GTK's accessibility bridge: such a helper could then not be
// ended by the system's requests, and a pipeline in it would no longer end when its reader goes.
// From this call on, every fork() of the process has SIGPIPE back at its default and no signal
// blocked before it runs anything else. (Our own spawns already reset both, GLib's the first; the
// process itself and its threads keep whatever the libraries chose.)
void default_signals_in_forked_children();

}  // namespace vantor::platform
