#pragma once

// What helps when the game wasn't started, so that the window offers that and nothing that would
// be refused again.

#include <cstdint>

namespace vantor {

enum class StartCure : std::uint8_t {
  PlayAgain,  // nothing the launcher can mend: PLAY again once the cause is gone
  Verify,     // the game's files: VERIFY FILES mends them
  Move,       // the drive the game is on: another drive (MOVE), or other mount options
};

}  // namespace vantor
