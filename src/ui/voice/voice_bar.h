#pragma once

// Being in voice: the voice page's foot bar (the player's voice status, MUTE, DEAFEN, RETRY NOW
// and one last button that leaves, joins or goes back to PLAY) and the voice channel panel (the
// chosen voice channel with its JOIN button and the people in it).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tone.h"
#include "squadcomm/client.h"
#include "squadcomm/records.h"
#include "ui/kit/palette.h"
#include "ui/voice/page_state.h"
#include "ui/voice/status.h"
#include "voice/voice_state.h"

namespace vantor::ui::voice {

// The server the page shows: the listed server whose id is the snapshot's `open`; none when
// nothing is open or the list doesn't hold it.
[[nodiscard]] const squadcomm::VoiceServer* open_server(const VoiceSnapshot& snap);
// The open server's loaded details, or none.
[[nodiscard]] const squadcomm::ServerDetails* open_details(const VoiceSnapshot& snap);

// ---- The voice bar -----------------------------------------------------------------------

// The server whose link RETRY NOW reconnects: the voice session's when its link needs it, else
// the open server's; none when neither does.
[[nodiscard]] std::optional<std::int64_t> retry_target(const VoiceSnapshot& snap);

struct BarButtonModel {
  enum class Does : std::uint8_t { Retry, Mute, Deafen, Leave, Join, BackToPlay };
  std::string label;
  std::uint8_t look = 1;  // the kit's button look: 0 primary, 1 secondary
  Does does = Does::BackToPlay;
  bool operator==(const BarButtonModel&) const = default;
};

struct VoiceBarModel {
  std::string status;
  Rgb colour;
  std::vector<BarButtonModel> buttons;  // in drawing order, the last one the large one
  std::optional<std::int64_t> retry_server;
  std::optional<std::int64_t> open_server;   // with the JOIN button
  std::optional<std::int64_t> join_channel;  // the open server's first voice channel
};

// The bar for a frame. `status` and `tone` are the voice status line of the snapshot.
[[nodiscard]] VoiceBarModel build_voice_bar(const VoiceSnapshot& snap, std::string status, Tone tone, VoiceTab tab,
                                            squadcomm::Instant now);

// Applies the clicked button: the page state at once, the voice command as a request. The bar
// acts only on a live page: the preview keeps its page as it is.
// True when the player asked to go back to the PLAY page (the caller switches pages).
bool apply_bar_click(const VoiceBarModel& bar, std::size_t index, const VoiceView& view);

// Draws the bar at the page's foot and applies a click. `status` and `tone` are the voice
// status line of the snapshot. True when the player asked for the PLAY page.
bool voice_bar(const VoiceView& view, std::string status, Tone tone, squadcomm::Instant now);

// ---- The voice channel panel ------------------------------------------------------------

// What the CHANNELS tab's right column shows when no text channel is viewed.
struct PanelChoice {
  enum class Kind : std::uint8_t { Show, ViewText, Hint };
  Kind kind = Kind::Hint;
  std::int64_t channel = 0;
  bool operator==(const PanelChoice&) const = default;
};
[[nodiscard]] PanelChoice choose_panel_channel(const VoiceSnapshot& snap, std::int64_t server,
                                               const squadcomm::ServerDetails& details,
                                               std::optional<std::int64_t> selected_voice);

inline constexpr std::size_t kPanelRows = 9;

struct PanelPerson {
  std::int64_t uid = 0;
  std::string name;
  bool talking = false;
  float level = 0;
  bool mute = false;  // as the relay reports them
  bool deaf = false;
  bool me = false;
  std::uint16_t volume = 100;  // the player's own setting for this person
  bool muted = false;
  bool operator==(const PanelPerson&) const = default;
};

struct ChannelPanelModel {
  std::string heading;              // empty when the channel has left the list
  bool join = false;                // the player isn't in this very channel
  bool people_known = false;        // the relay has said who is where on this connection
  std::vector<PanelPerson> people;  // the first nine; none while not known
  bool operator==(const ChannelPanelModel&) const = default;
};
[[nodiscard]] ChannelPanelModel build_channel_panel(const VoiceSnapshot& snap, std::int64_t server,
                                                    const squadcomm::ServerDetails& details, std::int64_t channel);

// The right column of the CHANNELS tab while no text channel is viewed: the chosen voice
// channel's panel, or the hint. A missing choice views the first text channel (from the next
// frame on).
void voice_channel_panel(const VoiceView& view, std::int64_t server, const squadcomm::ServerDetails& details);

}  // namespace vantor::ui::voice
