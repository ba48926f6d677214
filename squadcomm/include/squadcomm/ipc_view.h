#pragma once

// The panel view: the snapshot of the launcher's team voice that the game's own voice panel
// draws. The launcher's view builder fills one whole, by value, each time a game-panel session
// asks for it; the session writes it as compact JSON and sends it only when the text differs
// from the one it sent before. So the written text is a pure function of the record: keys in
// the order the members are declared here, maps in ascending key order, every member always
// written, and the same record always gives the same bytes.
//
// The record holds values as the builder gives them: rounding speaker levels, capping threads
// and working out retry times are the builder's, not the writer's.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "squadcomm/records.h"
#include "squadcomm/settings.h"

namespace squadcomm {

// One text channel's thread as the panel shows it.
struct ThreadView {
  std::vector<VoiceMessage> messages;  // oldest first, at most the newest 200
  bool more = false;                   // older messages exist
  bool loading = false;                // a load of this thread is under way
  std::string error;                   // empty when there is none

  bool operator==(const ThreadView&) const = default;
};

// One voice server's relay link.
struct ServerLinkView {
  // "connecting", "connected", "retrying", "kicked", "replaced", "refused" or "closed".
  std::string status;
  std::uint64_t retry_in = 0;  // seconds until the next attempt while retrying, else 0
  std::string why;             // the failure while retrying, the refusal when refused, else empty
  std::int64_t uid = 0;        // the player's user id as the relay knows it
  std::map<std::int64_t, std::vector<PresenceMember>> presence;  // by voice channel id
  std::map<std::int64_t, std::uint32_t> unread;                  // by text channel id

  bool operator==(const ServerLinkView&) const = default;
};

// The voice channel the player talks in.
struct VoiceSpot {
  std::int64_t server = 0;
  std::int64_t channel = 0;

  bool operator==(const VoiceSpot&) const = default;
};

// Someone heard within the last 300 ms.
struct Speaker {
  std::int64_t uid = 0;
  float level = 0.0f;  // written as null when not finite

  bool operator==(const Speaker&) const = default;
};

// A default-constructed view is the empty view: what the panel gets while the launcher is
// closing (nothing signed in, no lists, default voice settings).
struct PanelView {
  bool ready = false;  // a player is signed in and the voice client runs
  std::int64_t me = 0;
  std::optional<std::vector<VoiceServer>> servers;  // absent while the launcher holds no list
  std::vector<VoiceInvite> invites;
  std::optional<std::int64_t> open;
  std::map<std::int64_t, ServerDetails> details;  // by server id
  std::map<std::int64_t, ThreadView> threads;     // by channel id
  std::vector<RelayInfo> relays;
  // Measured latency in ms by relay id; absent when the measurement gave no time.
  std::map<std::string, std::optional<std::uint32_t>, std::less<>> pings;
  bool pinging = false;
  bool busy = false;
  std::string note;
  bool note_error = false;
  std::map<std::int64_t, ServerLinkView> links;  // by server id
  std::optional<VoiceSpot> voice;
  bool mute = false;
  bool deaf = false;
  bool talking = false;
  bool ptt_held = false;
  float mic_db = 0.0f;
  float mic_level = 0.0f;
  float threshold_db = 0.0f;
  bool gate_open = false;
  bool loopback = false;
  bool input_live = false;
  std::string problem;
  std::vector<Speaker> speaking;  // in the voice client's order
  Settings settings;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string ptt_words;  // where the push-to-talk key works on this desktop
  bool ptt_warn = false;
  bool ptt_setup = false;
  bool capturing = false;  // waiting for the key press that becomes the push-to-talk key

  bool operator==(const PanelView&) const = default;
};

// The view as compact JSON: no white space, texts escaped only where JSON needs it (control
// characters as \b \t \n \f \r or \u00xx, quote and backslash), everything else as UTF-8.
[[nodiscard]] std::string panel_view_to_json(const PanelView& view);
// Appends the same text to `out`, for the message that carries the view.
void append_panel_view_json(std::string& out, const PanelView& view);

// A 32-bit float in the shortest decimal text that reads back as the same value, ".0" kept on
// whole numbers ("-45.0"), an exponent for very large or small magnitudes ("1e-7"); null when
// not finite.
void append_f32_json(std::string& out, float value);

}  // namespace squadcomm
