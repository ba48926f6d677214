// The channel list's rows and the rules of its controls: adding, renaming, the two-click delete,
// editing mode and a row's click.
#include "ui/voice/channel_list.h"

#include <gtest/gtest.h>

#include "imgui.h"
#include "ui/headless_gui.h"
#include "ui/voice/voice_sample.h"

namespace vantor::ui::voice {
namespace channel_list_test {

using namespace testing;
using namespace channel_action;

// Reads the server's details out of the snapshot: .at throws std::out_of_range when kServer has no
// entry, and the stored pointer is dereferenced unchecked, so the sample snapshot must hold
// non-null details for kServer.
const squadcomm::ServerDetails& details_of(const vantor::voice::VoiceSnapshot& snap) {
  return *snap.details.at(kServer);
}

// Builds the list the way the page does, from one snapshot. may_edit defaults to true, so callers
// get the owner's controls unless they pass false, and unread defaults to no counts. Presence
// comes from the snapshot's link for kServer, and .at throws if there is none.
ChannelListModel list_for(const vantor::voice::VoiceSnapshot& snap, const VoicePageState& state, bool may_edit = true,
                          const UnreadMap& unread = {}) {
  return build_channel_list(may_edit, state, kServer, details_of(snap), snap, unread,
                            snap.client.links.at(kServer).presence);
}

// Finds a row by id across every section and returns the first match. Throwing keeps a missing id
// from yielding a dangling reference and fails the test at once.
const ChannelRow& row(const ChannelListModel& list, std::int64_t id) {
  for (const auto& section : list.sections) {
    for (const auto& r : section.rows) {
      if (r.id == id) return r;
    }
  }
  throw std::out_of_range("no such row");
}

TEST(ChannelList, SectionsHoldTheirKindsInOrderWithTheirControls) {
  const auto snap = sample_snapshot();
  const ChannelListModel owner = list_for(snap, {});
  // The voice section comes before the text section; the sample has two voice channels, lobby then
  // duo, and one text channel.
  EXPECT_EQ(owner.sections[0].heading, "VOICE CHANNELS");
  EXPECT_EQ(owner.sections[1].heading, "TEXT CHANNELS");
  ASSERT_EQ(owner.sections[0].rows.size(), 2u);
  EXPECT_EQ(owner.sections[0].rows[0].name, "lobby");
  EXPECT_EQ(owner.sections[0].rows[1].name, "duo");
  ASSERT_EQ(owner.sections[1].rows.size(), 1u);
  EXPECT_EQ(owner.sections[1].rows[0].kind, kTextKind);
  EXPECT_TRUE(owner.sections[0].add_link);
  EXPECT_EQ(owner.edit_link, "EDIT CHANNELS");
  // The add field's placeholder differs by kind: the text section's hint uses the lowercase,
  // hyphenated form.
  EXPECT_EQ(owner.sections[1].add_hint, "channel-name, Enter adds");
  EXPECT_EQ(owner.sections[0].add_hint, "Channel name, Enter adds");

  VoicePageState editing;
  editing.editing = true;
  // In editing mode the same link reads as the way out of it.
  EXPECT_EQ(list_for(snap, editing).edit_link, "DONE EDITING");

  // A member sees no controls, but a field already open stays.
  VoicePageState adding;
  adding.add_name = "x";
  adding.add_kind = kTextKind;
  // may_edit is false, while add_name already holds text under the text heading.
  const ChannelListModel member = list_for(snap, adding, false);
  EXPECT_FALSE(member.sections[0].add_link);
  EXPECT_TRUE(member.edit_link.empty());
  // The open field shows only under the heading its add_kind names. So the voice section has none,
  // and the text section keeps its field even without may_edit.
  EXPECT_FALSE(member.sections[0].add_field);
  EXPECT_TRUE(member.sections[1].add_field);
}

TEST(ChannelList, RowsMarkSelectionSessionUnreadAndPeople) {
  auto snap = sample_snapshot();
  // Puts the player in a voice session on lobby, which makes lobby the in_here row and the
  // selection when nothing is chosen.
  snap.client.voice = squadcomm::VoiceSession{kServer, kLobby};
  // One speaking entry at level 0.25; the first person listed in lobby is expected to carry it.
  snap.client.speaking = {{100, 0.25f}};
  const struct {
    const char* name;
    VoicePageState state;
    bool lobby_selected;
    bool duo_selected;
    bool general_selected;
  } cases[] = {
      {"nothing chosen: the session's channel", {}, true, false, false},
      {"a voice channel chosen", {.selected_voice = kDuo}, false, true, false},
      {"a text channel viewed wins over voice", {.viewed_text = kGeneral, .selected_voice = kDuo}, false, false, true},
      {"other tabs select nothing", {.tab = VoiceTab::Members, .viewed_text = kGeneral}, false, false, false},
  };
  for (const auto& c : cases) {
    // Every case passes the same unread map, 150 on general, so only the page state differs
    // between cases.
    const ChannelListModel list = list_for(snap, c.state, true, {{kGeneral, 150}});
    EXPECT_EQ(row(list, kLobby).selected, c.lobby_selected) << c.name;
    EXPECT_EQ(row(list, kDuo).selected, c.duo_selected) << c.name;
    EXPECT_EQ(row(list, kGeneral).selected, c.general_selected) << c.name;
  }
  // duo is both selected and given an explicit unread count of 0, which reads back as 0.
  const ChannelListModel list = list_for(snap, {.selected_voice = kDuo}, true, {{kGeneral, 150}, {kDuo, 0}});
  EXPECT_TRUE(row(list, kLobby).in_here);
  EXPECT_FALSE(row(list, kLobby).strong);  // in here, but neither selected nor unread
  EXPECT_EQ(row(list, kGeneral).unread, 150u);
  EXPECT_TRUE(row(list, kGeneral).strong);
  EXPECT_EQ(row(list, kDuo).unread, 0u);

  // Lobby holds two people in the sample: the first, the talking one, has no label, and the second
  // carries GUEST.
  const auto& people = row(list, kLobby).presence;
  ASSERT_EQ(people.size(), 2u);
  EXPECT_TRUE(people[0].talking);
  EXPECT_FLOAT_EQ(people[0].level, 0.25f);
  EXPECT_TRUE(people[0].label.empty());
  EXPECT_EQ(people[1].label, "GUEST");
  // Text rows list no people.
  EXPECT_TRUE(row(list, kGeneral).presence.empty());
}

TEST(ChannelList, AGuestMutedByThePlayerReadsMuted) {
  auto snap = sample_snapshot();
  // Per-person settings are keyed by the uid written as a string. Marking uid 200 muted turns the
  // second lobby person's label from GUEST to MUTED.
  snap.settings.people["200"] = squadcomm::Person{.volume = 100, .muted = true};
  const auto& ana = row(list_for(snap, {}), kLobby).presence[1];
  EXPECT_EQ(ana.label, "MUTED");
  // The label's colour must match palette::kMuted as well as its text.
  EXPECT_EQ(opaque(ana.label_colour), opaque(palette::kMuted));
}

TEST(ChannelList, ARenamedChannelShowsItsFieldAndNoPeople) {
  const auto snap = sample_snapshot();
  VoicePageState state;
  state.rename_text = "new";
  // With both set, the lobby row shows its rename field in place of its people, and other rows are
  // untouched.
  state.renaming_channel = kLobby;
  const ChannelListModel list = list_for(snap, state);
  EXPECT_TRUE(row(list, kLobby).renaming);
  EXPECT_TRUE(row(list, kLobby).presence.empty());
  EXPECT_FALSE(row(list, kDuo).renaming);
}

// Each case runs its actions in order on a fresh page state without an engine (the preview):
// only the page state changes.
TEST(ChannelActions, AddRenameDeleteAndEditingRules) {
  // Each case pairs a setup of the starting page state, the actions to run in order, and a check
  // on the resulting state.
  const struct {
    const char* name;
    std::function<void(VoicePageState&)> setup;
    std::vector<ChannelAction> actions;
    std::function<void(const VoicePageState&)> check;
  } cases[] = {
      {"+ ADD opens an empty field that asks for focus",
       [](auto&) {},
       {OpenAdd{kTextKind}},
       [](const auto& s) {
         EXPECT_EQ(s.add_name, "");
         EXPECT_EQ(s.add_kind, kTextKind);
         EXPECT_TRUE(s.focus_add);
       }},
      {"+ ADD under the other heading moves the field and drops the text",
       [](auto& s) {
         s.add_name = "typed";
         // The field starts open under the voice heading with text already typed.
         s.add_kind = kVoiceKind;
       },
       {OpenAdd{kTextKind}},
       [](const auto& s) {
         EXPECT_EQ(s.add_name, "");
         EXPECT_EQ(s.add_kind, kTextKind);
       }},
      {"Enter closes the field, also with only spaces",
       [](auto& s) { s.add_name = "   "; },
       {SubmitAdd{kVoiceKind, "   "}},
       [](const auto& s) { EXPECT_FALSE(s.add_name); }},
      {"RENAME starts from the current name",
       [](auto&) {},
       {StartRename{kDuo, kVoiceKind, "duo"}},
       [](const auto& s) {
         EXPECT_EQ(s.rename_text, "duo");
         EXPECT_EQ(s.renaming_channel, kDuo);
         EXPECT_EQ(s.renaming_kind, kVoiceKind);
       }},
      {"RENAME on a second channel drops the first's text",
       [](auto& s) {
         s.rename_text = "half typed";
         // A rename is already in progress on lobby, with unsaved text.
         s.renaming_channel = kLobby;
       },
       {StartRename{kGeneral, kTextKind, "general"}},
       [](const auto& s) {
         EXPECT_EQ(s.rename_text, "general");
         EXPECT_EQ(s.renaming_channel, kGeneral);
         EXPECT_EQ(s.renaming_kind, kTextKind);
       }},
      {"Enter in the rename field closes it",
       [](auto& s) {
         s.rename_text = "x";
         s.renaming_channel = kLobby;
       },
       {SubmitRename{kLobby, kVoiceKind, "x"}},
       [](const auto& s) { EXPECT_FALSE(s.rename_text); }},
      {"DELETE arms",
       [](auto&) {},
       {Delete{kLobby}},
       [](const auto& s) { EXPECT_EQ(s.confirm, PendingConfirm{confirm::DeleteChannel{kLobby}}); }},
      {"DELETE on another channel moves the arming",
       [](auto&) {},
       {Delete{kLobby}, Delete{kDuo}},
       [](const auto& s) { EXPECT_EQ(s.confirm, PendingConfirm{confirm::DeleteChannel{kDuo}}); }},
      {"DELETE replaces another armed action",
       [](auto& s) { s.confirm = confirm::Kick{5}; },
       {Delete{kDuo}},
       [](const auto& s) { EXPECT_EQ(s.confirm, PendingConfirm{confirm::DeleteChannel{kDuo}}); }},
      {"the second click deletes and disarms",
       [](auto&) {},
       {Delete{kDuo}, Delete{kDuo}},
       [](const auto& s) { EXPECT_FALSE(s.confirm); }},
      {"deleting the viewed text channel forgets it",
       [](auto& s) { s.viewed_text = kGeneral; },
       {Delete{kGeneral}, Delete{kGeneral}},
       [](const auto& s) { EXPECT_FALSE(s.viewed_text); }},
      {"deleting another channel keeps the viewed one",
       [](auto& s) { s.viewed_text = kGeneral; },
       {Delete{kDuo}, Delete{kDuo}},
       [](const auto& s) { EXPECT_EQ(s.viewed_text, kGeneral); }},
      {"EDIT CHANNELS disarms and closes the rename field but keeps the new-channel field",
       [](auto& s) {
         // The setup arms a delete and opens both the rename field and the new-channel field. The
         // toggle must clear the first two and keep the third.
         s.confirm = confirm::DeleteChannel{kDuo};
         s.rename_text = "x";
         s.add_name = "new";
       },
       {ToggleEditing{}},
       [](const auto& s) {
         EXPECT_TRUE(s.editing);
         EXPECT_FALSE(s.confirm);
         EXPECT_FALSE(s.rename_text);
         EXPECT_EQ(s.add_name, "new");
       }},
      {"DONE EDITING leaves editing mode",
       [](auto& s) { s.editing = true; },
       {ToggleEditing{}},
       [](const auto& s) { EXPECT_FALSE(s.editing); }},
      {"a text row is viewed on the channels tab",
       [](auto& s) { s.tab = VoiceTab::Relay; },
       {Join{kGeneral, kTextKind}},
       [](const auto& s) {
         // Joining a text row switches back to the Channels tab from whatever tab was showing.
         EXPECT_EQ(s.tab, VoiceTab::Channels);
         EXPECT_EQ(s.viewed_text, kGeneral);
       }},
      {"a voice row is selected and the text view closes",
       [](auto& s) { s.viewed_text = kGeneral; },
       {Join{kDuo, kVoiceKind}},
       [](const auto& s) {
         // Joining a voice row clears viewed_text, since a viewed text channel would otherwise win
         // over the voice selection.
         EXPECT_FALSE(s.viewed_text);
         EXPECT_EQ(s.selected_voice, kDuo);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default VoicePageState, so no case leaks into the next. The Requests
    // handed back are never inspected.
    VoicePageState state;
    c.setup(state);
    Requests requests;
    for (const auto& action : c.actions) apply_channel_action(state, requests, kServer, action);
    c.check(state);
  }
}

TEST(ChannelList, ArmedDeleteReadsSure) {
  const auto snap = sample_snapshot();
  VoicePageState state;
  // Editing mode is set, as on the page before a delete link is used. One Delete arms duo alone,
  // so only duo's label turns to SURE?.
  state.editing = true;
  Requests requests;
  apply_channel_action(state, requests, kServer, Delete{kDuo});
  const ChannelListModel list = list_for(snap, state);
  EXPECT_EQ(row(list, kDuo).delete_label, "SURE?");
  EXPECT_EQ(row(list, kLobby).delete_label, "DELETE");
}

// The list drawn in a headless window: what a click or Enter does to the page and hands back.
class ChannelListFrames : public ::testing::Test {
 protected:
  // Records the cursor's screen position before drawing, so click offsets are measured from the
  // list's top-left corner as last drawn.
  void draw() {
    origin_ = ImGui::GetCursorScreenPos();
    const VoiceView view{.page = page_, .snap = snap_, .requests = requests_};
    // No unread counts are passed; may_edit_ decides whether the owner's controls are drawn.
    channel_list_view(view, may_edit_, kServer, details_of(snap_), {}, snap_.client.links.at(kServer).presence);
  }
  // One frame after another with the pointer at (x, y) from the list's top-left corner, pressed
  // on the middle one; the action handed back, if any, is run on the page state.
  void click(float x, float y) {
    // A first frame lays the list out and sets origin_ before the pointer position is computed
    // from it.
    gui_.frame([&] { draw(); });
    gui_.click_frames({origin_.x + x, origin_.y + y}, [&] { gui_.frame([&] { draw(); }); });
  }

  ui::testing::HeadlessGui gui_;
  vantor::voice::VoiceSnapshot snap_ = sample_snapshot();
  VoicePageState page_;
  Requests requests_;
  bool may_edit_ = true;
  // Rewritten on every draw; it stays at (0, 0) until the first frame.
  ImVec2 origin_;
};

// Rows from the top: voice heading 28, lobby 30, its two people 24 each, duo 30, 10 of space,
// text heading 28, general 30, 10 of space, the edit link 24.
constexpr float kDuoMiddle = 28 + 30 + 48 + 15;
// kDuoMiddle works out to 28 + 30 + 48 + 15 = 121, and general's middle to 28 + 30 + 48 + 30 + 10
// + 28 + 15 = 189, half a 30-high row past each row's top.
constexpr float kGeneralMiddle = 28 + 30 + 48 + 30 + 10 + 28 + 15;
// 189 + 15 reaches general's bottom at 204, 10 of space gives 214, and half the 24-high link lands
// at 226.
constexpr float kEditLink = kGeneralMiddle + 15 + 10 + 12;

TEST_F(ChannelListFrames, ARowClickJoinsOrViewsOutsideEditingOnly) {
  // The test starts on another tab, to show that a row click brings the Channels tab back.
  page_.tab = VoiceTab::Members;
  click(60, kDuoMiddle);
  EXPECT_EQ(page_.selected_voice, kDuo);
  EXPECT_EQ(page_.tab, VoiceTab::Channels);
  click(60, kGeneralMiddle);
  EXPECT_EQ(page_.viewed_text, kGeneral);

  // The edit link turns editing on; after that, the row click must leave the page untouched.
  click(30, kEditLink);
  ASSERT_TRUE(page_.editing);
  // Cleared so that only a join could set it again.
  page_.viewed_text.reset();
  click(60, kDuoMiddle);  // in editing mode the row itself does nothing
  EXPECT_FALSE(page_.viewed_text);
  // Still duo from the first click, unchanged by the click made in editing mode.
  EXPECT_EQ(page_.selected_voice, kDuo);
  click(220, kDuoMiddle);  // the DELETE link at the row's right end arms
  EXPECT_EQ(page_.confirm, PendingConfirm{confirm::DeleteChannel{kDuo}});
}

TEST_F(ChannelListFrames, TheNewChannelFieldTakesTheKeyboardAndEnterHandsTheNameBack) {
  click(222, 10);  // "+ ADD" under Voice channels
  ASSERT_EQ(page_.add_name, "");
  EXPECT_TRUE(page_.focus_add);
  gui_.frame([&] { draw(); });  // asks for the keyboard
  // The request for focus is used once: after that frame, focus_add is false again.
  EXPECT_FALSE(page_.focus_add);
  // One more frame before typing, so the field holds the keyboard when the characters arrive.
  gui_.frame([&] { draw(); });
  gui_.type("scrims");
  gui_.frame([&] { draw(); });
  EXPECT_EQ(page_.add_name, "scrims");
  // Cleared so the checks see only what later frames hand back; redrawing with typed text alone
  // sends nothing.
  requests_.clear();
  gui_.frame([&] { draw(); });
  EXPECT_TRUE(requests_.empty());
  // Enter in the focused field hands back exactly one request.
  gui_.press_enter();
  gui_.frame([&] { draw(); });
  ASSERT_EQ(requests_.size(), 1u);
  // The request is a variant; get_if returns null unless it holds a squadcomm::Cmd.
  const auto* command = std::get_if<squadcomm::Cmd>(&requests_.front());
  ASSERT_NE(command, nullptr);
  // voice is true because the field was opened under the voice heading.
  EXPECT_EQ(command->value,
            (squadcomm::Cmd::Variant{squadcomm::Cmd::AddChannel{.server = kServer, .name = "scrims", .voice = true}}));
  EXPECT_FALSE(page_.add_name);  // closed; the job gets the name
}

}  // namespace channel_list_test
}  // namespace vantor::ui::voice
