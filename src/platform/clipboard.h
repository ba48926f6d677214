#pragma once

// The text another program holds on the desktop's clipboard. SDL's own read under X11 takes only
// a text handed over in one piece: a large one (above 256 KB from a GTK program, 1 MB from
// xclip) comes in pieces (the INCR exchange), which SDL reads as nothing, so a paste of a long
// log put nothing in. This read takes both.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/native_window.h"

namespace vantor::platform {

// The clipboard's text as UTF-8 when another program holds it under X11: at most `max_bytes`,
// cut before a character that would not fit whole; empty when the holder offers no text or
// doesn't hand it over within a few seconds. Nothing when the window isn't an X11 window, when no
// program holds the clipboard, or when `own` does itself (only its own event loop can answer
// then): the caller reads it as it otherwise would. Waits for the holder on the calling thread.
[[nodiscard]] std::optional<std::string> x11_clipboard_text(const NativeWindow& own, std::size_t max_bytes);

}  // namespace vantor::platform
