#pragma once

#include <cstddef>
#include <span>

namespace vantor::ui::assets {

// Files built into the program (see src/ui/CMakeLists.txt). Each span stays valid for the
// life of the process.
std::span<const unsigned char> font_light();
std::span<const unsigned char> font_regular();
std::span<const unsigned char> font_medium();
std::span<const unsigned char> font_semi();
// U+FFFD alone, merged into every face that lacks it.
std::span<const unsigned char> font_replacement();
// The 64 x 64 window icon, PNG.
std::span<const unsigned char> window_icon();
// The 32 x 32 tray icon, PNG.
std::span<const unsigned char> tray_icon();
// The theme: Ogg Vorbis, 48 kHz stereo, a loop of a minute (assets/music/make_theme.py).
std::span<const unsigned char> theme();

}  // namespace vantor::ui::assets
