#pragma once

// What happens when the launcher meets a bug it can't go on from: one ERROR line, "the launcher
// hit a bug and has to close: {error}", and nothing shown. A thread whose body fails that way
// ends; a failure outside any thread body (std::terminate) ends the process.

#include <exception>
#include <string_view>

namespace vantor {

// What the player reads when work ended on a bug: the bug's own text (such as "map::at") goes
// to the log through report_crash, never to the screen.
inline constexpr std::string_view kInternalFaultText = "The launcher hit an internal fault. Try again.";

// Writes the ERROR line for a fatal internal error.
void report_crash(std::string_view error);

// Makes std::terminate log the ERROR line (with the pending exception's text) before the
// process ends.
void install_crash_hook();

// Runs a thread's body; an exception that escapes it is logged with report_crash and ends only
// this thread. Every thread body of the launcher runs inside one, or catches for itself where a
// failure must also stop the work it serves (the download workers, the hashing thread, the font
// builder); the platform layer's few threads (the child reaper, the GTK thread, the signal
// watcher) sit below the log and throw nothing.
template <class Body>
void run_thread_body(Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    report_crash(e.what());
  } catch (...) {
    report_crash("an unknown exception");
  }
}

}  // namespace vantor
