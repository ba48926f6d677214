#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/server_words.h"

namespace squadcomm {

// Who reads a text that carries the service's or a relay's words. A log line carries them only
// as `vantor::server_words_for_log` leaves them (words the launcher knows); the player reads them
// as they came, cleaned when they were read (a relay's reason for refusing or for closing the
// socket, a code of the service's).
enum class WordsFor : std::uint8_t { Log, Player };

// The service's or a relay's words as `reader` reads them.
[[nodiscard]] inline std::string words_for(WordsFor reader, std::string_view words) {
  return reader == WordsFor::Log ? vantor::server_words_for_log(words) : std::string(words);
}

}  // namespace squadcomm
