#pragma once

// GTK on one thread of its own, shared by the tray icon and the folder picker. The thread is
// started at the first call and runs GTK's main loop until the process ends. GTK is told to
// leave the process locale alone: the launcher formats numbers in the C locale.

#include <expected>
#include <functional>
#include <string>

namespace vantor::platform {

// Called once before any thread starts (it sets an environment variable GTK reads): GTK draws
// the tray's menu and the folder picker without OpenGL. Otherwise GDK loads the system's GL
// driver when it opens the display, which on a software driver is about 50 MiB resident for
// nothing. A value the player set is kept.
void keep_gtk_off_opengl();

// Starts GTK when it hasn't been tried yet and says whether it opened (the error: why not,
// e.g. no display). The answer of the first try holds for the whole run.
[[nodiscard]] std::expected<void, std::string> gtk_started();

// Runs `job` on the GTK thread, after the jobs handed in before it; false when GTK isn't running.
bool run_on_gtk(std::function<void()> job);

}  // namespace vantor::platform
