/*
 * A default-built snapshot: its member initialisers supply the empty lists and the starting key
 * reader.
 */
#include "voice/voice_state.h"

namespace vantor::voice {

VoiceSnapshot empty_voice_snapshot() {
  return VoiceSnapshot{};
}

}  // namespace vantor::voice
