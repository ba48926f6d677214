#pragma once

// Names for long-lived threads, so that a debugger, `top -H` or a crash report shows which part
// of the launcher a thread belongs to; and the standing of the threads that carry live sound.

#include <string_view>

namespace vantor::platform {

// Names the calling thread; the system keeps at most its first 15 bytes. Failures are ignored.
void set_current_thread_name(std::string_view name);

// Gives the calling thread the standing of the sound system's own threads as far as the system
// lets this process: a busy machine then doesn't keep it waiting behind ordinary work. Where
// that isn't allowed the thread goes as near as it may, and never lower than it was. True when
// the thread now runs above ordinary threads.
bool raise_current_thread_for_sound();

}  // namespace vantor::platform
