#pragma once

// The launcher's voice data (what the voice service said: servers, invites, details, relays,
// message threads, and the one notice line) and the voice data of one frame. Team voice's part
// of the engine that holds them is voice/voice_part.h.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "squadcomm/client.h"
#include "squadcomm/ipc_view.h"
#include "squadcomm/ptt_state.h"
#include "squadcomm/records.h"
#include "squadcomm/settings.h"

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
  bool servers_failed = false;                // the last list load failed (the list may be an older one)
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
  bool servers_failed = false;  // the last list load failed
  bool pinging = false;
  bool busy = false;
  bool loading = false;
  bool capturing = false;  // push-to-talk key capture is armed
  bool ready = false;      // a voice client runs
};

// The voice data of a frame without a voice client: nothing open, nothing loaded, the default
// settings, the key reader still starting.
[[nodiscard]] VoiceSnapshot empty_voice_snapshot();

}  // namespace vantor::voice
