#pragma once

// The colour role of a text or a bar. The views choose it; the drawing maps it to the palette.
// It sits this low so that the back-ends that pick a text's tone (team voice's push-to-talk
// reach, for one) and the window share the one list.

#include <cstdint>

namespace vantor {

enum class Tone : std::uint8_t { Accent = 0, Warn = 1, Danger = 2, Ok = 3, Muted = 4, Plain = 255 };

}  // namespace vantor
