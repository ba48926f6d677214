// The voice page's frame: its header texts and state lines, the two-click guard, Escape, the tabs
// and the SERVERS popup in a headless toolkit frame, and the signed-out view.
#include "ui/voice/page_frame.h"

#include <gtest/gtest.h>

#include <functional>

#include "imgui.h"
#include "ui/headless_gui.h"
#include "ui/preview/voice_sample.h"
#include "ui/voice/voice_sample.h"

namespace vantor::ui::voice {
namespace page_frame_test {

using namespace testing;
using squadcomm::VoiceRole;
using ui::testing::HeadlessGui;
namespace link_state = squadcomm::link_state;

// The snapshot's server list is shared and const. The helper edits a copy's first entry and swaps
// in a new shared list rather than changing the sample's list in place.
void edit_server(VoiceSnapshot& snap, const std::function<void(squadcomm::VoiceServer&)>& edit) {
  auto list = *snap.servers;
  edit(list.front());
  snap.servers = std::make_shared<const vantor::voice::ServerList>(std::move(list));
}

// The subtitle joins with " · " the tag and name, the role phrase, the member count, the relay
// text and the link text. content chooses what fills the page body, and state_text is set only for
// StateText.
TEST(VoicePageModel, HeaderAndContentFollowTheOpenServer) {
  const struct {
    const char* name;
    std::function<void(VoiceSnapshot&)> setup;
    std::string title;
    std::string subtitle;
    VoiceContent content;
    std::string state_text;
  } cases[] = {
      {"an open server with details", [](auto&) {}, "Nordic Wolves",
       "[NW] Nordic Wolves \u00b7 you own it \u00b7 0 members \u00b7 relay fra, offline: it moves when someone "
       "joins \u00b7 connected",
       VoiceContent::Server, ""},
      {"no tag, no relay, one member, a captain, reconnecting",
       [](auto& s) {
         // With no tag the "[NW] " prefix goes. With no relay the relay part reads "relay picked
         // when someone joins".
         edit_server(s, [](auto& v) {
           v.tag.clear();
           v.relay.clear();
           v.role = VoiceRole::Captain;
         });
         // The details are copied into a new object before members is replaced, and the copy is
         // stored back under kServer.
         auto details = std::make_shared<squadcomm::ServerDetails>(*s.details.at(kServer));
         details->members = {{.user_id = kMe, .name = "me"}};
         s.details[kServer] = details;
         // A Retrying link reads "reconnecting". The reason given ("timed out") does not appear in
         // the subtitle.
         s.client.links[kServer].state = link_state::Retrying{"timed out", {}};
       },
       "Nordic Wolves",
       "Nordic Wolves \u00b7 you\u2019re a captain \u00b7 1 member \u00b7 relay picked when someone joins \u00b7 "
       "reconnecting",
       VoiceContent::Server, ""},
      {"a live relay with its country, a guest, in another session",
       [](auto& s) {
         // A live relay with a country reads "relay Germany (fra)", not the offline wording.
         edit_server(s, [](auto& v) {
           v.country = "Germany";
           v.relay_live = true;
           v.role = VoiceRole::Guest;
         });
         s.client.links[kServer].state = link_state::Replaced{};
       },
       "Nordic Wolves",
       "[NW] Nordic Wolves \u00b7 you\u2019re a guest \u00b7 0 members \u00b7 relay Germany (fra) \u00b7 in another "
       "session",
       VoiceContent::Server, ""},
      {"a member without a link yet, details not loaded",
       [](auto& s) {
         // With no link the link text falls back to "connecting". With no details the body becomes
         // StateText "Loading the server…" while the header still shows the server.
         edit_server(s, [](auto& v) { v.role = VoiceRole::Member; });
         s.client.links.clear();
         s.details.clear();
       },
       "Nordic Wolves",
       "[NW] Nordic Wolves \u00b7 you\u2019re a member \u00b7 0 members \u00b7 relay fra, offline: it moves when "
       "someone joins \u00b7 connecting",
       VoiceContent::StateText, "Loading the server\u2026"},
      {"banned, checked before the details",
       [](auto& s) {
         // The ban is checked before the details, so content is Banned even though the details
         // were cleared and would otherwise give the loading text.
         edit_server(s, [](auto& v) { v.banned = true; });
         s.details.clear();
         s.client.links[kServer].state = link_state::Refused{"No."};
       },
       "Nordic Wolves",
       "[NW] Nordic Wolves \u00b7 you own it \u00b7 0 members \u00b7 relay fra, offline: it moves when someone "
       "joins \u00b7 no access",
       VoiceContent::Banned, ""},
      {"open names a server the list doesn't hold", [](auto& s) { s.open = 999; }, "Team voice",
       "Voice and text channels for your team and its guests.", VoiceContent::StateText, "Loading the server\u2026"},
      {"no servers at all",
       [](auto& s) {
         // An empty loaded list and an unloaded (reset) list are told apart. Here the list is
         // empty, so the not-on-a-team text is shown rather than "Loading your servers…".
         s.open.reset();
         s.servers = std::make_shared<const vantor::voice::ServerList>();
       },
       "Team voice", "Voice and text channels for your team and its guests.", VoiceContent::StateText,
       "You\u2019re not on a team yet. Make or join one in the game or on the website, and its voice server is "
       "here. An owner or captain of another team can invite you as a guest: invites show under SERVERS above."},
      {"servers not loaded yet",
       [](auto& s) {
         s.open.reset();
         s.servers.reset();
         // A note without note_error is not shown. The loading text wins until note_error is set,
         // as in the next case.
         s.note = "Couldn\u2019t load";
       },
       "Team voice", "Voice and text channels for your team and its guests.", VoiceContent::StateText,
       "Loading your servers\u2026"},
      {"servers failed to load",
       [](auto& s) {
         s.servers.reset();
         s.note = "The voice service isn\u2019t answering.";
         s.note_error = true;
       },
       "Team voice", "Voice and text channels for your team and its guests.", VoiceContent::StateText,
       "The voice service isn\u2019t answering."},
  };
  // server_tabs is expected exactly when the header names a server, i.e. the title is not the
  // generic "Team voice".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSnapshot snap = ui::testing::sample_snapshot();
    c.setup(snap);
    const VoicePageModel model = build_voice_page(snap);
    EXPECT_EQ(model.title, c.title);
    EXPECT_EQ(model.subtitle, c.subtitle);
    EXPECT_EQ(model.content, c.content);
    EXPECT_EQ(model.state_text, c.state_text);
    EXPECT_EQ(model.server_tabs, c.title != "Team voice");
  }
}

TEST(VoicePageModel, LinkTextsInLowerCase) {
  const struct {
    squadcomm::LinkState state;
    const char* text;
  } cases[] = {{link_state::Connecting{}, "connecting"},
               {link_state::Connected{}, "connected"},
               {link_state::Retrying{}, "reconnecting"},
               {link_state::Kicked{}, "removed"},
               {link_state::Replaced{}, "in another session"},
               {link_state::Refused{}, "no access"},
               {link_state::Closed{}, "offline"}};
  VoiceSnapshot snap = ui::testing::sample_snapshot();
  for (const auto& c : cases) {
    // Each link state maps to one lower-case phrase. A server id with no link at all (12345) reads
    // "connecting", as a Connecting link does.
    snap.client.links[kServer].state = c.state;
    EXPECT_EQ(link_text(snap, kServer), c.text);
  }
  EXPECT_EQ(link_text(snap, 12345), "connecting");
  // Zero takes the plural: "0 members".
  EXPECT_EQ(member_count_text(0), "0 members");
  EXPECT_EQ(member_count_text(2), "2 members");
}

// confirm_click returns true only when the clicked action equals the armed one, and then disarms.
// Kick{7} after LeaveServer{7} re-arms, because the action differs though the id matches.
// MoveRelay targets compare by their string.
TEST(PendingConfirm, FirstClickArmsSecondActsAnotherTargetRearms) {
  VoicePageState page;
  const PendingConfirm leave = confirm::LeaveServer{7};
  const PendingConfirm kick = confirm::Kick{7};
  const PendingConfirm relay_a = confirm::MoveRelay{"relay-a"};
  const PendingConfirm relay_b = confirm::MoveRelay{"relay-b"};
  const struct {
    PendingConfirm click;
    bool acts;
    std::optional<PendingConfirm> armed_after;
  } steps[] = {
      {leave, false, leave},       // armed
      {kick, false, kick},         // same id, other action: re-armed, nothing done
      {kick, true, std::nullopt},  // the second click acts and disarms
      {relay_a, false, relay_a},   //
      {relay_b, false, relay_b},   // another relay
      {relay_b, true, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(confirm_click(page, steps[i].click), steps[i].acts);
    EXPECT_EQ(page.confirm, steps[i].armed_after);
    if (steps[i].armed_after) {
      EXPECT_TRUE(is_armed(page, *steps[i].armed_after));
    }
  }
}

// Each Escape clears the first set item in this order: armed confirm, add_name, rename_text,
// editing. It returns false once none is left, so one press undoes one step.
TEST(VoicePageEscape, ClearsOneTransientStateAtATimeInOrder) {
  VoicePageState page;
  page.confirm = confirm::DeleteChannel{8};
  page.add_name = "new";
  page.rename_text = "old";
  page.renaming_channel = 8;
  page.editing = true;
  EXPECT_TRUE(voice_page_escape(page));
  EXPECT_FALSE(page.confirm);
  EXPECT_TRUE(page.add_name);
  EXPECT_TRUE(voice_page_escape(page));
  EXPECT_FALSE(page.add_name);
  EXPECT_TRUE(page.rename_text);
  EXPECT_TRUE(voice_page_escape(page));
  EXPECT_FALSE(page.rename_text);
  EXPECT_TRUE(page.editing);
  EXPECT_TRUE(voice_page_escape(page));
  EXPECT_FALSE(page.editing);
  EXPECT_FALSE(voice_page_escape(page));
}

// With the preview's empty snapshot and non-live requests, a servers-popup answer leaves tab,
// viewed channel, selected voice channel and editing as they were.
TEST(ServersChoice, InThePreviewChangesNothing) {
  VoicePageState page;
  page.tab = VoiceTab::Members;
  page.viewed_text = 9;
  page.selected_voice = 7;
  page.editing = true;
  const VoiceSnapshot snap = vantor::voice::empty_voice_snapshot();
  Requests requests;
  apply_servers_choice({.page = page, .snap = snap, .requests = requests},
                       {.server = 4, .answer = PopupChoice::Answer{5, true}});
  EXPECT_EQ(page.tab, VoiceTab::Members);
  EXPECT_EQ(page.viewed_text, 9);
  EXPECT_EQ(page.selected_voice, 7);
  EXPECT_TRUE(page.editing);
}

// The page drawn in a headless frame from the preview's sample.
class VoicePageFrame : public ::testing::Test {
 protected:
  VoicePageResult draw() {
    VoicePageResult result;
    // One frame of the whole page; the result is what that frame reported.
    gui.frame([&] { result = draw_voice_page({.page = page, .snap = snap, .requests = requests}, signed_out); });
    return result;
  }
  // Press and release at `pos`; what the page reported on either frame.
  VoicePageResult click(ImVec2 pos) {
    VoicePageResult result;
    // The callback runs on both the press and release frames, and back_to_play is ORed so a report
    // on either frame counts.
    gui.click(pos, [&] {
      result.back_to_play |=
          draw_voice_page({.page = page, .snap = snap, .requests = requests}, signed_out).back_to_play;
      return false;
    });
    return result;
  }
  // Draws one frame and asks the toolkit whether the SERVERS popup is open after it.
  bool popup_open() {
    bool open = false;
    gui.frame([&] {
      (void)draw_voice_page({.page = page, .snap = snap, .requests = requests}, signed_out);
      open = ImGui::IsPopupOpen("voice-servers-popup");
    });
    return open;
  }

  HeadlessGui gui;
  VoicePageState page;
  // The preview sample opens a server, so tabs and the SERVERS box are drawn unless a test changes
  // the snapshot.
  VoiceSnapshot snap = voice_preview_sample();
  Requests requests;  // the preview's page: not live
  bool signed_out = false;
};

// The tabs sit on the row y 116: CHANNELS near x 870, MEMBERS near 940, SETTINGS near 1064.
// Selecting a tab also clears LeaveServer{3}.
TEST_F(VoicePageFrame, ATabClickSelectsItAndDisarmsTheArmedAction) {
  page.confirm = confirm::LeaveServer{3};
  draw();
  click({940, 116});  // MEMBERS
  EXPECT_EQ(page.tab, VoiceTab::Members);
  EXPECT_FALSE(page.confirm);
  click({1064, 116});  // SETTINGS
  EXPECT_EQ(page.tab, VoiceTab::Settings);
  click({870, 116});  // CHANNELS
  EXPECT_EQ(page.tab, VoiceTab::Channels);
}

TEST_F(VoicePageFrame, WithoutAnOpenServerOnlySettingsIsOffered) {
  // Id 999 is not in the list, so no server is open and a click where MEMBERS would be leaves the
  // tab on Channels.
  snap.open = 999;
  draw();
  click({940, 116});  // where MEMBERS would be
  EXPECT_EQ(page.tab, VoiceTab::Channels);
  click({1064, 116});
  EXPECT_EQ(page.tab, VoiceTab::Settings);
}

TEST_F(VoicePageFrame, TheServersBoxTogglesItsPopupAndAClickOutsideClosesIt) {
  // "Nordic" at 32 points is about 60 wide: the box starts some 18 points after it.
  const ImVec2 box{370, 117};
  // Clicking the box toggles the popup, and a click on empty page space (700, 450) closes it.
  EXPECT_FALSE(popup_open());
  click(box);
  EXPECT_TRUE(popup_open());
  click(box);
  EXPECT_FALSE(popup_open());
  click(box);
  EXPECT_TRUE(popup_open());
  click({700, 450});
  EXPECT_FALSE(popup_open());
  // A click on another control while the popup is open only closes the popup.
  click(box);
  // The MEMBERS click is taken by the popup's closing, so the tab stays Channels.
  click({940, 116});  // MEMBERS
  EXPECT_FALSE(popup_open());
  EXPECT_EQ(page.tab, VoiceTab::Channels);
}

TEST_F(VoicePageFrame, ALongNameIsCutAt330AndTheServersBoxFollowsIt) {
  // The box starts 18 after the title, which is at most 330 wide: it never begins beyond x 600.
  const ImVec2 past_short_title{640, 117};
  // With the sample's short name the box ends well before x 640, so that click opens nothing.
  click(past_short_title);
  EXPECT_FALSE(popup_open());
  // The long name is cut at 330 wide. The box, starting 18 later, now covers x 640.
  edit_server(snap, [](auto& s) { s.name = "The Extremely Long Named Northern Wolves Of Winter"; });
  click(past_short_title);
  EXPECT_TRUE(popup_open());
  click({700, 450});
  // A box starting at most at x 600 and 112 wide ends by 712, so x 720 is past it.
  click({720, 117});  // past the box's 112 points
  EXPECT_FALSE(popup_open());
}

TEST_F(VoicePageFrame, SignedOutShowsOnlyTheSignInLineAndBackToPlay) {
  // Signed out, the page has no tabs or SERVERS box, so clicks there change nothing. Only the
  // back-to-play control at (1000, 632) reports.
  signed_out = true;
  draw();
  click({1064, 116});  // no tabs
  EXPECT_EQ(page.tab, VoiceTab::Channels);
  EXPECT_FALSE(click({370, 117}).back_to_play);
  EXPECT_FALSE(popup_open());
  EXPECT_TRUE(click({1000, 632}).back_to_play);
}

}  // namespace page_frame_test
}  // namespace vantor::ui::voice
