#pragma once

#include <string>
#include <vector>

namespace vantor::platform {

// The system's monospace font files, in the order the window tries them.
std::vector<std::string> monospace_font_files();

}  // namespace vantor::platform
