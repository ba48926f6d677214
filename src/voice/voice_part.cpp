/*
 * Makes the engine's voice part on first use, under the engine's voice lock. `voice_part` makes it
 * with no devices, while `set_voice_devices` makes it with the system's devices, and whichever
 * call comes first wins. `shutdown` stops the running client, if there is one.
 */
#include "voice/voice_part.h"

#include <memory>
#include <utility>

#include "core/engine/engine.h"
#include "squadcomm/audio_devices.h"
#include "voice/handle.h"

namespace vantor::voice {

VoicePart::VoicePart(std::filesystem::path settings_file, VoiceDevices devices_in)
    : devices(std::move(devices_in)),
      settings_saver("the team voice settings", [file = std::move(settings_file)](const squadcomm::Settings& settings) {
        write_voice_settings_file(file, settings);
      }) {}

void VoicePart::shutdown() {
  // Take the client out of the lock's reach first: closing the links may take a while.
  const std::shared_ptr<VoiceHandle> running = handle.read();
  if (!running || !running->client) return;
  squadcomm::stop_voice(running->client);
}

std::shared_ptr<VoicePart> voice_part(Engine& engine) {
  const std::shared_ptr<VoiceSide> side = engine.voice.with([&](std::shared_ptr<VoiceSide>& slot) {
    // A part made here has empty `VoiceDevices`, so a later `set_voice_devices` returns false and
    // the devices stay empty.
    if (!slot) slot = std::make_shared<VoicePart>(voice_settings_file(engine.env.dirs));
    return slot;
  });
  // Both makers shown here store a `VoicePart`, and this cast relies on that.
  return std::static_pointer_cast<VoicePart>(side);
}

bool set_voice_devices(Engine& engine, VoiceDevices devices) {
  return engine.voice.with([&](std::shared_ptr<VoiceSide>& slot) {
    if (slot) return false;
    slot = std::make_shared<VoicePart>(voice_settings_file(engine.env.dirs), std::move(devices));
    return true;
  });
}

}  // namespace vantor::voice
