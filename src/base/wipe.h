#pragma once

// Overwriting a secret's buffer before it is let go: freed memory keeps what was in it until
// something else is put there, and a core dump, a swapped page or a later bug could show it.

#include <string>

namespace vantor {

// Overwrites the whole of `text`'s buffer (its spare capacity too, where a longer value may have
// been before) with zeros that the compiler can't leave out, then leaves `text` empty.
void wipe_text(std::string& text);

}  // namespace vantor
