#pragma once

// The launcher's voice data (what the voice service said: servers, invites, details, relays,
// message threads, and the one notice line), the voice data of one frame, and team voice's part
// of the engine that holds them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/newest_copy_saver.h"
#include "core/engine/voice.h"
#include "platform/audio_backend.h"
#include "platform/key_state.h"
#include "squadcomm/client.h"
#include "squadcomm/ipc_view.h"
#include "squadcomm/ptt_state.h"
#include "squadcomm/records.h"
#include "squadcomm/settings.h"

namespace vantor {
class Engine;
}

namespace vantor::voice {

using ServerList = std::vector<squadcomm::VoiceServer>;
using InviteList = std::vector<squadcomm::VoiceInvite>;
using RelayList = std::vector<squadcomm::RelayInfo>;
// Relay id -> the last probe's round trip in ms; none: no answer.
using PingMap = std::map<std::string, std::optional<std::uint32_t>>;

// The shared lists and `pings` are replaced whole under the lock, never edited in place, so a
// frame's copy may keep the old ones. `details`, `server_loaded_at` and `threads` are changed in
// place, but their shared values are replaced, never edited.
struct VoiceState {
  std::optional<std::int64_t> open;  // the server the voice page shows
  std::int64_t owner_account = 0;    // whose data this is; 0: nobody's
  std::string note;                  // the one voice notice line
  bool note_error = false;
  bool busy = false;             // a changing voice job runs
  bool pinging = false;          // a relay load and probe runs
  bool servers_loading = false;  // a server-list reload started by the event pump runs
  std::optional<Clock::Instant> servers_loaded_at;
  std::optional<Clock::Instant> relays_probed_at;
  std::shared_ptr<const ServerList> servers;  // none until the first successful load
  std::shared_ptr<const InviteList> invites = std::make_shared<const InviteList>();
  std::shared_ptr<const RelayList> relays = std::make_shared<const RelayList>();
  std::shared_ptr<const PingMap> pings = std::make_shared<const PingMap>();
  std::map<std::int64_t, std::shared_ptr<const squadcomm::ServerDetails>> details;
  std::map<std::int64_t, Clock::Instant> server_loaded_at;
  std::map<std::int64_t, std::shared_ptr<const squadcomm::ThreadView>> threads;
};

// Everything the voice page, its settings panel and the game's panel draw in one frame.
struct VoiceSnapshot {
  std::optional<std::int64_t> open;
  squadcomm::ClientSnapshot client;  // all empty without a voice client
  std::string note;
  bool note_error = false;
  squadcomm::Settings settings;  // the defaults without a voice client
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  squadcomm::PttBackend ptt_status = squadcomm::ptt_backend::Starting{};
  std::shared_ptr<const InviteList> invites = std::make_shared<const InviteList>();
  std::map<std::int64_t, std::shared_ptr<const squadcomm::ServerDetails>> details;
  std::map<std::int64_t, std::shared_ptr<const squadcomm::ThreadView>> threads;
  std::shared_ptr<const RelayList> relays = std::make_shared<const RelayList>();
  std::shared_ptr<const PingMap> pings = std::make_shared<const PingMap>();
  std::shared_ptr<const ServerList> servers;
  bool pinging = false;
  bool busy = false;
  bool loading = false;
  bool capturing = false;  // push-to-talk key capture is armed
  bool ready = false;      // a voice client runs
};

// The voice data of a frame without a voice client: nothing open, nothing loaded, the default
// settings, the key reader still starting.
[[nodiscard]] VoiceSnapshot empty_voice_snapshot();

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
