#pragma once

// Team voice's part of the engine: the voice data behind its lock, the voice client's handle
// once team voice has started, and what start-up hands in of the system (the sound devices and
// the push-to-talk key reader). The voice module's own code and start-up reach it; the window's
// views see only the frame's copy (voice/voice_state.h).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/guarded.h"
#include "base/newest_copy_saver.h"
#include "core/engine/voice.h"
#include "platform/audio_backend.h"
#include "platform/key_state.h"
#include "squadcomm/client.h"
#include "squadcomm/ptt_state.h"
#include "squadcomm/settings.h"
#include "voice/voice_state.h"

namespace vantor {
class Engine;
}

namespace vantor::voice {

// The running voice client and its push-to-talk state (absent when its reader couldn't start).
struct VoiceHandle {
  squadcomm::Client client;
  std::shared_ptr<squadcomm::PttState> ptt;
};

// What team voice reaches of the system: the sound devices and the push-to-talk key reader.
// Start-up hands in the system's own; the voice module doesn't link them, so that its programs
// load no sound or display library. Either may be empty: no audio device thread (every device
// command vanishes), or a key reader that reads nothing (push to talk through the window's keys).
struct VoiceDevices {
  std::function<std::unique_ptr<platform::AudioBackend>()> audio;
  std::function<platform::KeyReader()> keys;
};

// Team voice's part of the engine. Each slot has its own lock; no code holds two at once.
class VoicePart final : public VoiceSide {
 public:
  // `settings_file`: where the voice settings are saved (`squadcomm.json`).
  explicit VoicePart(std::filesystem::path settings_file, VoiceDevices devices_in = {});

  const VoiceDevices devices;

  Guarded<std::shared_ptr<VoiceHandle>> handle;  // none until team voice first starts
  Guarded<VoiceState> state;
  std::atomic<bool> panel_open{false};  // the game's voice panel is open
  // Every save of the voice settings, from the window and from the game's panel, goes through it.
  NewestCopySaver<squadcomm::Settings> settings_saver;

  void shutdown() override;
};

// The engine's voice part, made on first use.
[[nodiscard]] std::shared_ptr<VoicePart> voice_part(Engine& engine);

// Makes the engine's voice part with `devices`; start-up calls it before anything of team voice
// runs. False, and nothing changes, when the part was made already.
bool set_voice_devices(Engine& engine, VoiceDevices devices);

}  // namespace vantor::voice
