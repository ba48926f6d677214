#pragma once

// Names for long-lived threads, so that a debugger, `top -H` or a crash report shows which part
// of the launcher a thread belongs to.

#include <string_view>

namespace vantor::platform {

// Names the calling thread; the system keeps at most its first 15 bytes. Failures are ignored.
void set_current_thread_name(std::string_view name);

}  // namespace vantor::platform
