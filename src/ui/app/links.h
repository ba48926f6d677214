#pragma once

#include <string_view>

namespace vantor::ui {

// The only way the window opens a web address: an https address (no spaces or control
// characters) goes to the system's browser; anything else is refused with a WARN line that
// leaves the address out. True when the browser's opener started.
bool open_https_link(std::string_view address);

}  // namespace vantor::ui
