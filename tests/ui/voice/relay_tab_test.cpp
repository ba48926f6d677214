/*
 * Tests the relay tab in three layers. build_relay_tab turns a snapshot, the viewed server and the
 * page state into a RelayTabModel of rows and labels. apply_relay_action changes page.confirm as
 * the player clicks. draw_relay_tab, run in a headless GUI, returns the RelayAction that a click
 * at a given point produces. The three_relays and server helpers give every test the same
 * fra/ams/waw list, with fra-1 as the server's relay.
 */
#include "ui/voice/relay_tab.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../headless_gui.h"

namespace vantor::ui::voice {
namespace relay_tab_test {

using squadcomm::VoiceRole;
using testing::HeadlessGui;

// Builds a RelayInfo from its three strings, moved in; all other fields keep their defaults.
squadcomm::RelayInfo relay(std::string id, std::string location, std::string country) {
  squadcomm::RelayInfo info;
  info.id = std::move(id);
  info.location = std::move(location);
  info.country = std::move(country);
  return info;
}

// Three relays: fra (the server's, 25 ms), ams (18 ms, the closest), waw (not measured yet).
VoiceSnapshot three_relays() {
  // Starting from the empty snapshot leaves every field not set here at its empty value; waw-1
  // gets no entry in pings.
  VoiceSnapshot snap = vantor::voice::empty_voice_snapshot();
  snap.relays = std::make_shared<const vantor::voice::RelayList>(vantor::voice::RelayList{
      relay("fra-1", "fra", "Germany"), relay("ams-1", "ams", "Netherlands"), relay("waw-1", "waw", "Poland")});
  // ams-1 at 18 ms beats fra-1 at 25 ms, so the builder is expected to mark row 1 (ams) as
  // closest, not the server's own relay.
  snap.pings = std::make_shared<const vantor::voice::PingMap>(vantor::voice::PingMap{{"fra-1", 25}, {"ams-1", 18}});
  return snap;
}

// Id 12 is the same id the action tests pass to apply_relay_action; the default relay fra-1 makes
// row 0 the current relay's row.
squadcomm::VoiceServer server(VoiceRole role, std::string relay_id = "fra-1") {
  squadcomm::VoiceServer s;
  s.id = 12;
  s.relay = std::move(relay_id);
  s.role = role;
  return s;
}

// Collects each row's optional move label in row order, nullopt where a row has no button.
std::vector<std::optional<std::string_view>> move_labels(const RelayTabModel& model) {
  std::vector<std::optional<std::string_view>> labels;
  for (const RelayTabRow& row : model.rows) labels.push_back(row.move);
  return labels;
}

// Owners and captains get the mover text and a button on every row but the current relay's; an
// armed row reads SURE? MOVE. Members and guests get the watcher text and no buttons, even with a
// move armed. busy changes no label, only whether the buttons are disabled.
TEST(RelayTab, MoveButtonsByRoleArmingAndBusy) {
  using Labels = std::vector<std::optional<std::string_view>>;
  struct Case {
    const char* name;
    VoiceRole role;
    std::optional<std::string> armed;
    bool busy;
    std::string_view description;
    Labels labels;
  };
  constexpr std::string_view kMover =
      "The relay carries this server\u2019s voice. Pick the one closest to most of the team: everyone reconnects to "
      "it.";
  constexpr std::string_view kWatcher = "The relay carries this server\u2019s voice. The owner and captains choose it.";
  const Case cases[] = {
      {"owner", VoiceRole::Owner, std::nullopt, false, kMover, {std::nullopt, "MOVE HERE", "MOVE HERE"}},
      {"captain with a move armed",
       VoiceRole::Captain,
       "waw-1",
       false,
       kMover,
       {std::nullopt, "MOVE HERE", "SURE? MOVE"}},
      {"member", VoiceRole::Member, std::nullopt, false, kWatcher, {std::nullopt, std::nullopt, std::nullopt}},
      {"guest", VoiceRole::Guest, "ams-1", false, kWatcher, {std::nullopt, std::nullopt, std::nullopt}},
      {"owner while a job runs",
       VoiceRole::Owner,
       std::nullopt,
       true,
       kMover,
       {std::nullopt, "MOVE HERE", "MOVE HERE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snap = three_relays();
    snap.busy = c.busy;
    VoicePageState page;
    // Arming stores a MoveRelay confirm naming the relay id, the state a first click on MOVE HERE
    // leaves.
    if (c.armed) page.confirm = confirm::MoveRelay{*c.armed};
    const RelayTabModel model = build_relay_tab(snap, server(c.role), page);
    EXPECT_EQ(model.description, c.description);
    EXPECT_EQ(move_labels(model), c.labels);
    ASSERT_EQ(model.rows.size(), 3u);
    // The chip comes from the location "fra", shown as "FRA".
    EXPECT_EQ(model.rows[0].chip, "FRA");
    EXPECT_TRUE(model.rows[0].relay.this_server);
    EXPECT_TRUE(model.rows[1].relay.closest);
    for (const RelayTabRow& row : model.rows) {
      // A row is expected disabled only when the snapshot is busy and the row has a button, so row
      // 0 is never disabled.
      EXPECT_EQ(row.move_disabled, c.busy && row.move.has_value());
    }
  }
}

// pinging alone picks the measure label. Empty text appears only when no relays are listed, and
// then its wording also follows pinging.
TEST(RelayTab, MeasureLinkAndEmptyList) {
  struct Case {
    const char* name;
    bool pinging;
    bool relays;
    std::string_view measure;
    std::optional<std::string_view> empty;
  };
  const Case cases[] = {
      {"finding the relays", true, false, "MEASURING\u2026", "Finding the relays\u2026"},
      {"none online", false, false, "MEASURE AGAIN", "No relay is online right now."},
      {"measuring listed relays", true, true, "MEASURING\u2026", std::nullopt},
      {"measured", false, true, "MEASURE AGAIN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snap = c.relays ? three_relays() : vantor::voice::empty_voice_snapshot();
    snap.pinging = c.pinging;
    const RelayTabModel model = build_relay_tab(snap, server(VoiceRole::Owner), VoicePageState{});
    EXPECT_EQ(model.measure_label, c.measure);
    EXPECT_EQ(model.measuring, c.pinging);
    EXPECT_EQ(model.empty_text, c.empty);
  }
}

// A LeaveServer confirm is replaced by the first Move's arming. A Move on another row moves the
// arming there, a Measure leaves it alone, and a Move on the armed row clears it.
TEST(RelayTab, TwoClicksMoveAndTheArmingFollowsTheLastRow) {
  VoicePageState page;
  // preview is a default-built Requests; the test checks only page.confirm.
  Requests preview;
  page.confirm = confirm::LeaveServer{12};
  apply_relay_action(page, preview, 12, relay_action::Move{"ams-1"});
  EXPECT_EQ(page.confirm, std::optional<PendingConfirm>(confirm::MoveRelay{"ams-1"}));
  apply_relay_action(page, preview, 12, relay_action::Move{"waw-1"});
  EXPECT_EQ(page.confirm, std::optional<PendingConfirm>(confirm::MoveRelay{"waw-1"}));
  apply_relay_action(page, preview, 12, relay_action::Measure{});
  EXPECT_EQ(page.confirm, std::optional<PendingConfirm>(confirm::MoveRelay{"waw-1"}));
  // The second click on the armed row carries the move out and disarms (in the preview the
  // command is dropped).
  apply_relay_action(page, preview, 12, relay_action::Move{"waw-1"});
  EXPECT_EQ(page.confirm, std::nullopt);
}

// A row's move button sits at the row's right; the current relay's row has none.
TEST(RelayTab, ClicksOnTheDrawnTab) {
  struct Case {
    const char* name;
    bool busy;
    bool pinging;
    ImVec2 at;
    std::optional<std::string> moved;  // the relay a Move names
    bool measure;
  };
  // This point is one row pitch (48) below 208 + 22, the point used for the current relay's row.
  const float second_row = 208 + 48 + 22;
  const Case cases[] = {
      {"MOVE HERE on the second row", false, false, {1060, second_row}, "ams-1", false},
      {"disabled while a job runs", true, false, {1060, second_row}, std::nullopt, false},
      {"the current relay's row has no button", false, false, {1060, 208 + 22}, std::nullopt, false},
      {"MEASURE AGAIN", false, false, {1070, 172}, std::nullopt, true},
      {"MEASURING does nothing", false, true, {1070, 172}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessGui gui;
    VoiceSnapshot snap = three_relays();
    snap.busy = c.busy;
    snap.pinging = c.pinging;
    const RelayTabModel model = build_relay_tab(snap, server(VoiceRole::Owner), VoicePageState{});
    std::optional<RelayAction> action;
    gui.click(c.at, [&] {
      if (auto a = draw_relay_tab(model)) action = std::move(a);
      return false;
    });
    // Only the MEASURE AGAIN case expects a Measure action; every case also compares the relay a
    // Move names, or none.
    EXPECT_EQ(action && std::holds_alternative<relay_action::Measure>(*action), c.measure);
    const auto* move = action ? std::get_if<relay_action::Move>(&*action) : nullptr;
    EXPECT_EQ(move ? std::optional<std::string>(move->relay) : std::nullopt, c.moved);
  }
}

}  // namespace relay_tab_test
}  // namespace vantor::ui::voice
