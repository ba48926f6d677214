#pragma once

// The RELAY tab of the voice page: which relay carries the open server's voice, the relays
// online with their measured latency, and, for the server's owner and captains, a two-click
// move to another relay. The model holds every text and decision; the drawing places it and
// hands back what the player asked for, which `relay_tab` carries out after drawing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "squadcomm/records.h"
#include "ui/voice/page_state.h"
#include "ui/voice/status.h"

namespace vantor::ui::voice {

struct RelayTabRow {
  RelayRow relay;
  std::string chip;  // the location in capitals
  // The move button's label ("MOVE HERE", or "SURE? MOVE" while armed); none on the server's
  // own relay and for players who may not move it.
  std::optional<std::string_view> move;
  bool move_disabled = false;  // a voice job runs
};

struct RelayTabModel {
  bool may_move = false;  // the owner and captains choose the relay
  std::string_view description;
  std::string_view measure_label;
  bool measuring = false;
  std::optional<std::string_view> empty_text;  // with no relay to show
  std::vector<RelayTabRow> rows;
};

[[nodiscard]] RelayTabModel build_relay_tab(const VoiceSnapshot& snap, const squadcomm::VoiceServer& server,
                                            const VoicePageState& page);

namespace relay_action {
struct Measure {};  // MEASURE AGAIN
struct Move {       // a click on a row's move button
  std::string relay;
};
}  // namespace relay_action
using RelayAction = std::variant<relay_action::Measure, relay_action::Move>;

// Draws the tab in the right column from y 164; what the player clicked, if anything.
std::optional<RelayAction> draw_relay_tab(const RelayTabModel& model);

// MEASURE AGAIN measures now (unless a measurement runs); the first click on a move button arms
// it, the second clears the arming and moves the server. The preview drops the requests; the
// arming happens there too.
void apply_relay_action(VoicePageState& page, Requests& requests, std::int64_t server, RelayAction action);

// The tab for the open server: draws, then carries out what the player asked for.
void relay_tab(const VoiceView& view, const squadcomm::VoiceServer& server);

}  // namespace vantor::ui::voice
