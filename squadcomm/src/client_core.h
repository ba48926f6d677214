#pragma once

// The voice client's own record: what `Client` points at. Only the voice package's sources (and
// its own tests) see it; the launcher goes through the functions of squadcomm/client.h.
//
// Locks: settings, traffic, state, links, device commands, last device pair and loopback
// deadline each have their own mutex. Every nesting the code has, outer lock first:
// - settings, then last device pair, and settings, then device commands (a settings change that
//   picks other devices forgets the pair and closes both devices);
// - settings, then links (a settings change tells every link of a new mute or deafen);
// - last device pair, then device commands (applying the settings sends the new pair);
// - links, then traffic (an audio packet dropped at a full queue is counted);
// - state, then the audio state's level lock, or its mixer lock, or its problem lock, then
//   traffic, then loopback, then the audio state's threshold lock (the snapshot reads them all
//   at one moment).
// The settings lock is never taken under another, and the state lock and the links lock are never
// held together. Device commands and link messages go into their channels' own locks under the
// device commands and links locks. The callback of `change_settings` runs under the settings lock
// and must take none of the client's. The notifier and the log sink run with no lock of the
// client held.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "squadcomm/audio_devices.h"
#include "squadcomm/audio_state.h"
#include "squadcomm/channel.h"
#include "squadcomm/client.h"
#include "squadcomm/relay_link.h"
#include "squadcomm/tls.h"

namespace squadcomm {

struct ClientState {
  std::optional<VoiceSession> voice;
  std::vector<VoiceEvent> events;  // oldest first
  std::map<std::int64_t, LinkStatus> links;
};

inline constexpr std::size_t kLinkAudioQueue = 2;

struct LinkSender {
  Channel<LinkMsg>::Sender messages;
  Channel<AudioPacket>::Sender audio;  // bounded to 2 packets
  std::shared_ptr<std::atomic<bool>> done;
};

struct Traffic {
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_late = 0;
  std::uint64_t packets_dropped = 0;
};

struct VoiceClient {
  explicit VoiceClient(VoiceOptions&& options);

  std::mutex settings_mutex;
  Settings settings;

  std::mutex traffic_mutex;
  Traffic traffic;

  std::mutex state_mutex;
  ClientState state;

  TokenProvider token_provider;
  Notifier notifier;
  LogSink log;

  std::mutex links_mutex;
  std::map<std::int64_t, LinkSender> link_senders;

  std::mutex device_mutex;
  std::optional<DeviceSender> device_commands;  // none: no audio device thread

  std::mutex last_pair_mutex;
  std::optional<DevicePair> last_pair;

  std::mutex loopback_mutex;
  std::optional<Instant> loopback_until;

  std::uint64_t silence_limit_ms;
  TlsConfigRef tls;
  std::shared_ptr<AudioState> audio;

  std::atomic<bool> ptt_held{false};
  std::atomic<bool> window_ptt_held{false};
  std::atomic<bool> mic_test{false};
  std::atomic<bool> talking{false};
  std::atomic<bool> shutdown{false};
  std::atomic<bool> gate_open{false};
  std::atomic<bool> encoder_running{false};  // the encode thread holds the client
  std::atomic<int> link_threads{0};          // link threads started and not yet ended
  PlainLoopback plain_loopback;

  void notify() const;
  void log_line(bool warn, const std::string& text) const;
};

}  // namespace squadcomm
