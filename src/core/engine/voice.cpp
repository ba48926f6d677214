#include "core/engine/voice.h"

#include <memory>

#include "core/engine/engine.h"

namespace vantor {

void shutdown_voice(Engine& engine) {
  // Take the handle out of the lock's reach first: stopping the client may take a while.
  std::shared_ptr<VoiceHandle> handle = engine.voice.read();
  if (!handle) return;
  // FIXME: close the voice links and stop the audio thread once the voice client exists.
}

}  // namespace vantor
