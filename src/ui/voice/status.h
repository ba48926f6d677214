#pragma once

// The voice page's texts drawn straight from the frame's voice snapshot: the one-line voice
// status of the foot bar and the rows of the RELAY tab. Pure: they only read.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/tone.h"
#include "voice/voice_state.h"

namespace vantor::ui::voice {

using ::vantor::voice::VoiceSnapshot;

struct VoiceStatusLine {
  std::string text;
  Tone tone = Tone::Muted;
  bool operator==(const VoiceStatusLine&) const = default;
};

// Seconds until a link's next attempt: the whole milliseconds left, divided by 1000 and rounded
// up; at least 1, also once the time has passed.
[[nodiscard]] std::int64_t seconds_until(squadcomm::Instant at, squadcomm::Instant now);

// What the page shows that changes with nobody telling the window: the levels and speaking
// marks (in whole percent, as finely as a meter draws them), the decibels in whole numbers, the
// traffic counts, each link's state with its countdown in whole seconds and its presence, the
// device problem, and key capture (which the key reader may end). The window builds a frame
// while the page is in view only when this differs from the last frame's; everything else that
// changes wakes the window by itself.
struct VoiceShown {
  std::vector<std::pair<std::uint64_t, int>> speaking;
  int mic_percent = 0;
  int mic_db = 0;
  int threshold_db = 0;
  std::map<std::int64_t, squadcomm::LinkStatus> links;
  std::vector<std::int64_t> countdowns;  // of the links retrying, in the links' order
  std::optional<squadcomm::VoiceSession> voice;
  std::string problem;
  std::array<std::uint64_t, 4> packets{};  // sent, late, dropped, discarded
  std::array<bool, 10> flags{};            // mute, deaf, talking, push to talk, devices, …
  bool capturing = false;
  bool operator==(const VoiceShown&) const = default;
};
[[nodiscard]] VoiceShown voice_shown(const VoiceSnapshot& snap, squadcomm::Instant now);

// "voice activity", "push to talk: {key label}" or "push to talk: no key set".
[[nodiscard]] std::string talk_mode_text(const squadcomm::Settings& settings);

// Where the player's voice session stands: not in a channel, in one (with mute, deafen or
// talking), reconnecting with the seconds left until the next attempt, or connecting.
[[nodiscard]] VoiceStatusLine voice_status_line(const VoiceSnapshot& snap, std::chrono::steady_clock::time_point now);

struct RelayRow {
  std::string id;
  std::string location;
  std::string country;
  std::string ping;          // "18 MS", "NO ANSWER", "MEASURING…" or "—"
  bool this_server = false;  // the open server's relay
  bool closest = false;      // the smallest measured round trip (the first of equals)
  Tone tone = Tone::Muted;   // the latency text's colour
  bool operator==(const RelayRow&) const = default;
};

// Every relay in the list's order with its latency; `server_relay` is the open server's relay.
[[nodiscard]] std::vector<RelayRow> relay_rows(const VoiceSnapshot& snap, std::string_view server_relay);

}  // namespace vantor::ui::voice
