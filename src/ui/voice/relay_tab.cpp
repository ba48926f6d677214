/*
 * Builds and draws the RELAY tab, then turns a click into voice commands. `build_relay_tab` reads
 * the snapshot, the open server and the page's armed action and produces every text and flag.
 * `draw_relay_tab` only places that model and reports at most one action. `apply_relay_action`
 * then either asks for a measurement or runs the move through the page's two-click confirmation,
 * and `relay_tab` chains the three in one frame.
 */
#include "ui/voice/relay_tab.h"

#include <utility>

#include "squadcomm/cmd.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/palette.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/voice/layout.h"
#include "ui/voice/widgets.h"

namespace vantor::ui::voice {
namespace {

constexpr float kFirstRow = 208;
constexpr float kRowPitch = 48;
constexpr float kRowHeight = 44;

// Draws one relay at `y`; a click on its move button is written into `action`.
void relay_row(const Painter& painter, const RelayTabRow& row, float y, std::optional<RelayAction>& action) {
  const float middle = y + kRowHeight / 2;
  fill_rect({{kTabLeft, y}, {kTabRight, y + kRowHeight}}, colour_with_alpha(palette::kField, 179));
  // A thin accent strip on the left marks the relay this server already uses.
  if (row.relay.this_server) {
    fill_rect({{kTabLeft, y}, {kTabLeft + 2, y + kRowHeight}}, opaque(palette::kAccent));
  }
  outline_rect(painter.list, {{522, y + 11}, {562, y + 33}}, colour_with_alpha(palette::kAccent, 128));
  paint_text_at(painter, 542, middle, {HAlign::Centre, VAlign::Centre}, row.chip, 10, Family::Semi,
                opaque(palette::kAccent), 1);
  const Rect country = paint_text_at(painter, 576, middle, {HAlign::Left, VAlign::Centre}, row.relay.country, 15,
                                     Family::Medium, text_colour(255), 0);
  // The relay's id is placed just right of the country text, using the rectangle the country was
  // painted into, so long country names push it along.
  paint_text_at(painter, country.max.x + 10, middle, {HAlign::Left, VAlign::Centre}, row.relay.id, 11, Family::Regular,
                opaque(palette::kMuted), 0);
  paint_text_at(painter, 798, middle, {HAlign::Left, VAlign::Centre}, row.relay.ping, 13, Family::Semi,
                opaque(tone_rgb(row.relay.tone)), 1);

  // Badges and the move button are laid out right to left from this edge; `r` moves left past each
  // one plus an 8 gap, so CLOSEST lands to the left of whatever came first.
  float r = 1074;
  if (row.relay.this_server) {
    r -= draw_badge(r, y + 12, "THIS SERVER", palette::kAccent) + 8;
  } else if (row.move) {
    const Galley label = layout_text(*painter.fonts, *row.move, 11, Family::Semi, 0, 2, false, 0, std::nullopt);
    // The button's width is the label's measured width plus 26, and its left edge is reached from
    // the right edge `r`.
    const float left = r - (label.size.x + 26);
    const std::uint8_t look = row.move_disabled ? ButtonStyle::kDisabled : ButtonStyle::kSecondary;
    // The click counts only when the row is not disabled, whatever the button call reports, so no
    // move is asked for while a voice job runs.
    if (compact_button(left, y + 8, "move-" + row.relay.id, *row.move, look).clicked && !row.move_disabled) {
      action = relay_action::Move{row.relay.id};
    }
    r = left - 8;
  }
  if (row.relay.closest) {
    draw_badge(r, y + 12, "CLOSEST", palette::kGreen);
  }
}

}  // namespace

RelayTabModel build_relay_tab(const VoiceSnapshot& snap, const squadcomm::VoiceServer& server,
                              const VoicePageState& page) {
  RelayTabModel model;
  // Only owners and captains get move buttons and the longer description; everyone else sees the
  // relays read-only.
  model.may_move = server.role == squadcomm::VoiceRole::Owner || server.role == squadcomm::VoiceRole::Captain;
  model.description = model.may_move ? "The relay carries this server\u2019s voice. Pick the one closest to most of "
                                       "the team: everyone reconnects to it."
                                     : "The relay carries this server\u2019s voice. The owner and captains choose it.";
  model.measuring = snap.pinging;
  model.measure_label = snap.pinging ? "MEASURING\u2026" : "MEASURE AGAIN";
  for (RelayRow& relay : relay_rows(snap, server.relay)) {
    RelayTabRow row;
    row.chip = to_upper(relay.location);
    // The server's current relay never gets a move button.
    if (!relay.this_server && model.may_move) {
      // The armed check reads `relay.id` before the row takes the relay by move below; after the
      // move the id would no longer be usable.
      const bool armed = is_armed(page, confirm::MoveRelay{relay.id});
      row.move = armed ? "SURE? MOVE" : "MOVE HERE";
      row.move_disabled = snap.busy;
    }
    row.relay = std::move(relay);
    model.rows.push_back(std::move(row));
  }
  // The empty line depends on whether a measurement runs: while pinging the list may still fill
  // in.
  if (model.rows.empty()) {
    model.empty_text = snap.pinging ? "Finding the relays\u2026" : "No relay is online right now.";
  }
  return model;
}

std::optional<RelayAction> draw_relay_tab(const RelayTabModel& model) {
  const Painter painter = window_painter();
  std::optional<RelayAction> action;
  const Galley description = layout_text(*painter.fonts, model.description, 13, Family::Regular,
                                         opaque(palette::kLightGrey), 0, true, 440, std::nullopt);
  paint_galley(painter, {kTabLeft, 164}, description, opaque(palette::kLightGrey));
  // A click during a running measurement is ignored, so only one measurement is asked for at a
  // time.
  if (link_button(kTabRight, 166, {HAlign::Right, VAlign::Top}, "voice-ping-again", model.measure_label, 10,
                  Family::Semi, opaque(palette::kAccent), 1.5f) &&
      !model.measuring) {
    action = relay_action::Measure{};
  }
  if (model.empty_text) {
    paint_text_at(painter, kTabLeft, kFirstRow, {}, *model.empty_text, 13, Family::Regular, opaque(palette::kMuted), 0);
  }
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    // Rows sit 48 apart from y 208 with 44 high backgrounds, leaving a 4 gap; the second row
    // starts at 256.
    relay_row(painter, model.rows[i], kFirstRow + kRowPitch * static_cast<float>(i), action);
  }
  return action;
}

void apply_relay_action(VoicePageState& page, Requests& requests, std::int64_t server, RelayAction action) {
  if (std::holds_alternative<relay_action::Measure>(action)) {
    requests.emplace_back(squadcomm::Cmd{squadcomm::Cmd::Ping{}});
    return;
  }
  // Any action that is not Measure is a Move, so the `get` cannot throw here.
  std::string relay = std::move(std::get<relay_action::Move>(action).relay);
  // The first click only arms the move and returns; the second on the same relay clears the arming
  // and the command follows.
  if (!confirm_click(page, confirm::MoveRelay{relay})) {
    return;
  }
  requests.emplace_back(squadcomm::Cmd{squadcomm::Cmd::MoveRelay{server, std::move(relay)}});
}

void relay_tab(const VoiceView& view, const squadcomm::VoiceServer& server) {
  // The model is built fresh each frame, so the move label reflects the arming made by the
  // previous frame's click.
  if (std::optional<RelayAction> action = draw_relay_tab(build_relay_tab(view.snap, server, view.page))) {
    apply_relay_action(view.page, view.requests, server.id, std::move(*action));
  }
}

}  // namespace vantor::ui::voice
