// The members tab, the members view, the member menu and the text channel pane drawn in real
// frames of the toolkit, clicked and typed into as the player would, in the preview's way (no
// engine): what they report and what they leave in the page's state.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"
#include "ui/shell/window_pictures.h"
#include "ui/voice/channel_list.h"
#include "ui/voice/members_tab.h"
#include "ui/voice/members_view.h"
#include "ui/voice/thread_view.h"
#include "ui/voice/voice_bar.h"

namespace vantor::ui::voice {
namespace members_views_test {

using squadcomm::ChannelKind;
using squadcomm::VoiceRole;

constexpr std::int64_t kServer = 12;
constexpr std::int64_t kMe = 1;
constexpr std::int64_t kText = 6;
const Rect kThreadArea{{518, 202}, {1078, 518}};
const UtcOffsetFn kUtc = [](std::int64_t) { return std::int64_t{0}; };

squadcomm::VoiceMessage message(std::int64_t id, std::int64_t user, std::string text = "hello") {
  return {.id = id,
          .channel_id = kText,
          .user_id = user,
          .name = user == kMe ? "Me" : "Ann",
          .text = std::move(text),
          .at = 1'734'048'000,
          .mine = user == kMe};
}

class VoiceViewsTest : public ::testing::Test {
 protected:
  VoiceViewsTest() {
    details.server = server;
    details.channels = {{.id = 5, .name = "Lobby", .kind = ChannelKind::Voice},
                        {.id = kText, .name = "general", .kind = ChannelKind::Text}};
    details.members = {{.user_id = kMe, .name = "Me", .role = VoiceRole::Owner},
                       {.user_id = 2, .name = "Ann", .role = VoiceRole::Member},
                       {.user_id = 3, .name = "Gus", .role = VoiceRole::Guest}};
  }

  VoiceView view() { return {.page = page, .snap = snap, .requests = asked}; }
  OpenServer open() { return {view(), server, details, kMe}; }

  // The thread view over a one-channel thread; its clicks of the last frame drawn.
  ThreadRequests draw_thread(const squadcomm::ThreadView& thread, bool may_manage) {
    const ServerView sv{view(), kServer, &details};
    return voice_thread_view(
        kThreadArea, ThreadInput{.channel = kText, .thread = thread, .me = kMe, .may_manage = may_manage}, sv, kUtc);
  }

  // Where a link labelled `label` ends up right-aligned at `right` on the first message's row.
  static float label_width(std::string_view label) {
    return layout_text(current_fonts(), label, 9, Family::Semi, 0, 1, false, 0, {}).size.x;
  }

  testing::HeadlessGui gui;
  VoicePageState page;
  VoiceSnapshot snap = vantor::voice::empty_voice_snapshot();
  Requests asked;  // not live: the preview's page
  squadcomm::VoiceServer server{.id = kServer, .name = "Team", .role = VoiceRole::Owner};
  squadcomm::ServerDetails details;
};

// The first message's body row: below the 8-point space and the 18-high header.
constexpr float kFirstBodyTop = 202 + 8 + 18;
constexpr float kRowRight = 518 + (560 - 20);

TEST_F(VoiceViewsTest, HoveredMessageOffersDeleteAndReportTwelveApart) {
  squadcomm::ThreadView thread;
  thread.messages = {message(11, 2)};
  ThreadRequests requests;
  const ImVec2 on_delete{kRowRight - 4, kFirstBodyTop + 5};
  const ImVec2 on_report{kRowRight - label_width("DELETE") - 12 - 4, kFirstBodyTop + 5};

  EXPECT_TRUE(gui.click(on_delete, [&] {
    requests = draw_thread(thread, true);
    return requests.delete_message == 11;
  }));
  EXPECT_TRUE(gui.click(on_report, [&] {
    requests = draw_thread(thread, true);
    return requests.report == ArmedClick{11, false};
  }));
  // A member sees only REPORT, at the right edge.
  EXPECT_TRUE(gui.click(on_delete, [&] {
    requests = draw_thread(thread, false);
    return requests.report == ArmedClick{11, false};
  }));
  // Armed, the same place confirms.
  page.confirm = confirm::ReportMessage{11};
  EXPECT_TRUE(gui.click({kRowRight - 4, kFirstBodyTop + 5}, [&] {
    requests = draw_thread(thread, false);
    return requests.report == ArmedClick{11, true};
  }));
}

TEST_F(VoiceViewsTest, DeletedMessagesAndOwnMessagesOfferWhatTheyMay) {
  squadcomm::ThreadView thread;
  thread.messages = {message(11, 2, "")};
  thread.messages[0].deleted = true;
  const ImVec2 right_end{kRowRight - 4, kFirstBodyTop + 5};
  EXPECT_FALSE(gui.click(right_end, [&] {
    const ThreadRequests r = draw_thread(thread, true);
    return r.delete_message || r.report;
  })) << "a deleted message offers nothing";

  thread.messages = {message(12, kMe)};
  ThreadRequests requests;
  EXPECT_TRUE(gui.click(right_end, [&] {
    requests = draw_thread(thread, false);
    return requests.delete_message == 12;
  }));
  EXPECT_FALSE(requests.report);
}

TEST_F(VoiceViewsTest, ALongThreadOpensAtItsNewestMessageAndFollowsNewOnes) {
  squadcomm::ThreadView thread;
  for (std::int64_t id = 1; id <= 30; ++id) {
    thread.messages.push_back(message(id, kMe));
  }
  // The newest message's row ends 6 above the area's foot.
  const ImVec2 newest_delete{kRowRight - 4, 518 - 6 - 20 + 5};
  std::optional<std::int64_t> deleted;
  const auto draw = [&] {
    deleted = draw_thread(thread, false).delete_message;
    return deleted.has_value();
  };
  EXPECT_TRUE(gui.click(newest_delete, draw));
  EXPECT_EQ(deleted, 30);
  thread.messages.push_back(message(31, kMe));
  gui.frame([&] { draw(); });
  EXPECT_TRUE(gui.click(newest_delete, draw));
  EXPECT_EQ(deleted, 31);
}

TEST_F(VoiceViewsTest, LoadOlderAsksOnlyWhileNoLoadRuns) {
  squadcomm::ThreadView thread{.messages = {message(11, 2)}, .more = true};
  const ImVec2 on_link{(518 + kRowRight) / 2, 202 + 8};
  EXPECT_TRUE(gui.click(on_link, [&] { return draw_thread(thread, false).load_older; }));
  thread.loading = true;
  EXPECT_FALSE(gui.click(on_link, [&] { return draw_thread(thread, false).load_older; }));
}

TEST_F(VoiceViewsTest, SendingTakesTheComposerTextAndKeepsTheCursorThere) {
  page.viewed_text = kText;
  page.composer = "gg";
  const auto pane = [&] { return text_channel_pane(open(), kUtc); };
  EXPECT_TRUE(gui.click({1050, 556}, pane));
  EXPECT_EQ(page.composer, "");
  // The composer asked for the keyboard again: the next frame gives it.
  gui.frame(pane);
  gui.frame(pane);
  EXPECT_EQ(ImGui::GetActiveID(), text_field_id("voice-composer-6"));

  // Blank text is never sent.
  gui.click({300, 300}, [&] { return pane(); });
  page.composer = "   ";
  request_text_focus("voice-composer-6");
  gui.frame(pane);
  gui.frame(pane);
  ASSERT_EQ(ImGui::GetActiveID(), text_field_id("voice-composer-6"));
  gui.press_enter();
  gui.frame(pane);
  EXPECT_EQ(page.composer, "   ");
}

TEST_F(VoiceViewsTest, ADeletedTextChannelClosesThePane) {
  page.viewed_text = 99;
  bool shown = true;
  gui.frame([&] { shown = text_channel_pane(open(), kUtc); });
  EXPECT_FALSE(shown);
  EXPECT_FALSE(page.viewed_text);
}

TEST_F(VoiceViewsTest, GuestLeavesWithTwoClicks) {
  server.role = VoiceRole::Guest;
  const ImVec2 on_leave{520, 178};
  gui.click(on_leave, [&] {
    members_tab(open());
    return false;
  });
  EXPECT_EQ(page.confirm, PendingConfirm{confirm::LeaveServer{kServer}});
  gui.click(on_leave, [&] {
    members_tab(open());
    return false;
  });
  EXPECT_FALSE(page.confirm) << "the second click leaves (dropped without an engine) and disarms";
}

TEST_F(VoiceViewsTest, InviteWaitsWhileAJobRuns) {
  page.invite_name = "Rex";
  snap.busy = true;
  request_text_focus("voice-invite");
  const auto tab = [&] { members_tab(open()); };
  gui.frame(tab);
  gui.frame(tab);
  gui.press_enter();
  gui.frame(tab);
  EXPECT_EQ(page.invite_name, "Rex");
  snap.busy = false;
  request_text_focus("voice-invite");
  gui.frame(tab);
  gui.frame(tab);
  gui.press_enter();
  gui.frame(tab);
  EXPECT_EQ(page.invite_name, "");
}

TEST_F(VoiceViewsTest, RemoveArmsAndARightClickOpensTheMemberMenu) {
  // The owner's tab: the members area starts at 234; heading 22, then one 36-high row per member.
  const float gus_middle = 234 + 22 + 2 * (36 + 4) + 18;
  gui.click({1088 - 12 - 4 - 12, gus_middle}, [&] {
    members_tab(open());
    return false;
  });
  EXPECT_EQ(page.confirm, PendingConfirm{confirm::RemoveGuest{3}});

  ImGuiIO& io = ImGui::GetIO();
  const auto tab = [&] { members_tab(open()); };
  gui.mouse({700, gus_middle}, false);
  gui.frame(tab);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  io.MouseDown[1] = true;
  gui.frame(tab);
  gui.frame(tab);  // held a frame, as a person holds it
  gui.frame(tab);
  io.MouseDown[1] = false;
  gui.frame(tab);
  gui.frame(tab);
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

// The member menu in a real window's picture: the name, the volume with its value and the mute
// box, each in the kit's text, none as "�".
TEST_F(VoiceViewsTest, TheMemberMenuPaintsItsWords) {
  details.members[1].name = "Ann \U0001F3A7 \u0622\u0646";
  const ImGuiID menu = ImHashStr("voice-member-menu", 0, widget_id("voice-member", "2"));
  Rect box;
  int replacements = -1;
  std::vector<Screenshot> shots = ui::testing::window_pictures(
      [&](int frame) {
        if (frame == 1) ImGui::OpenPopupEx(menu, ImGuiPopupFlags_None);
        members_tab(open());
        if (const ImGuiWindow* window = ui::testing::shown_window(ImGuiWindowFlags_Popup)) {
          box = ui::testing::window_rect(*window);
          replacements = ui::testing::replacement_quads(*window->DrawList);
        }
      },
      {4});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_GT(box.height(), 60);
  EXPECT_EQ(replacements, 0);
  ui::testing::save_magnified("member-menu.png", shots.front(), box.grown(2), 3);
}

// Every row that shows a person opens that person's menu by the primary button's click rule,
// with the secondary button: pressed and released over the row. A release over it after a press
// elsewhere, a press on it let go elsewhere, or a primary click, leave the menu shut.
enum class MenuRow : std::uint8_t { Member, MessageAuthor, ChannelPresence, ChannelPanelPerson };
struct MenuPlace {
  const char* name;
  MenuRow row;
  float x;  // a column through the row
  ImGuiID id;
};
enum class MenuGesture : std::uint8_t {
  SecondaryOver,
  SecondaryReleasedOutside,
  SecondaryPressedElsewhere,
  PrimaryOver
};
struct MenuCase {
  const MenuPlace* place;
  MenuGesture gesture;
};

constexpr std::int64_t kLobby = 5;
const MenuPlace kMenuPlaces[] = {
    {"member_row", MenuRow::Member, 700, widget_id("voice-member", "2")},
    {"message_author", MenuRow::MessageAuthor, 525, widget_id("voice-msg-name", "11")},
    {"channel_presence", MenuRow::ChannelPresence, 100, widget_id("voice-presence", std::to_string(kLobby) + "-2")},
    {"channel_panel_person", MenuRow::ChannelPanelPerson, 600, widget_id("voice-person", "2")},
};

std::string menu_case_text(const MenuCase& c) {
  const char* gesture[] = {"secondary_over", "secondary_released_outside", "secondary_pressed_elsewhere",
                           "primary_over"};
  return std::string(c.place->name) + "_" + gesture[static_cast<int>(c.gesture)];
}
std::string menu_case_name(const ::testing::TestParamInfo<MenuCase>& info) {
  return menu_case_text(info.param);
}
void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << menu_case_text(c);
}

std::vector<MenuCase> menu_cases() {
  std::vector<MenuCase> cases;
  for (const MenuPlace& place : kMenuPlaces) {
    for (const MenuGesture gesture : {MenuGesture::SecondaryOver, MenuGesture::SecondaryReleasedOutside,
                                      MenuGesture::SecondaryPressedElsewhere, MenuGesture::PrimaryOver}) {
      cases.push_back({&place, gesture});
    }
  }
  return cases;
}

class MemberMenuClicks : public VoiceViewsTest, public ::testing::WithParamInterface<MenuCase> {
 protected:
  MemberMenuClicks() {
    // Ann is in the lobby with the player, and the channel panel shows the lobby.
    squadcomm::LinkStatus link{.state = squadcomm::link_state::Connected{}, .uid = kMe};
    link.presence[kLobby] = {{.uid = kMe, .name = "Me"}, {.uid = 2, .name = "Ann"}};
    link.presence_known = true;
    snap.client.links[kServer] = std::move(link);
    page.selected_voice = kLobby;
    thread.messages = {message(11, 2)};
  }
  void frame() {
    gui.frame([&] {
      switch (GetParam().place->row) {
        case MenuRow::Member:
          members_tab(open());
          break;
        case MenuRow::MessageAuthor:
          (void)draw_thread(thread, false);
          break;
        case MenuRow::ChannelPresence:
          channel_list_view(view(), true, kServer, details, {}, snap.client.links.at(kServer).presence);
          break;
        case MenuRow::ChannelPanelPerson:
          voice_channel_panel(view(), kServer, details);
          break;
      }
    });
  }
  // A point over the row, searched down the place's column.
  std::optional<ImVec2> over_row() {
    const MenuPlace& place = *GetParam().place;
    for (float y = 0; y < 680; y += 2) {
      gui.mouse({place.x, y}, false);
      frame();
      if (ImGui::GetCurrentContext()->HoveredId == place.id) return ImVec2{place.x, y + 6};
    }
    return std::nullopt;
  }

  squadcomm::ThreadView thread;
};

TEST_P(MemberMenuClicks, OpensOnlyOnASecondaryClickPressedAndReleasedOverTheRow) {
  const MenuCase& c = GetParam();
  const std::optional<ImVec2> on = over_row();
  ASSERT_TRUE(on.has_value()) << "no row of Ann's";
  const ImVec2 away{10, 670};  // left of every row, under the channel list
  const auto run_frame = [&] { frame(); };
  for (const int held : {0, 1, 3, 60}) {
    SCOPED_TRACE("held " + std::to_string(held) + " frames");
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
    switch (c.gesture) {
      case MenuGesture::SecondaryOver:
        gui.click_frames(*on, run_frame, held, std::nullopt, ImGuiMouseButton_Right);
        break;
      case MenuGesture::SecondaryReleasedOutside:
        gui.click_frames(*on, run_frame, held, away, ImGuiMouseButton_Right);
        break;
      case MenuGesture::SecondaryPressedElsewhere:
        gui.click_frames(away, run_frame, held, *on, ImGuiMouseButton_Right);
        break;
      case MenuGesture::PrimaryOver:
        gui.click_frames(*on, run_frame, held);
        break;
    }
    frame();
    const ImGuiID menu = ImHashStr("voice-member-menu", 0, c.place->id);
    EXPECT_EQ(ImGui::IsPopupOpen(menu, ImGuiPopupFlags_None), c.gesture == MenuGesture::SecondaryOver);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, MemberMenuClicks, ::testing::ValuesIn(menu_cases()), menu_case_name);

}  // namespace members_views_test
}  // namespace vantor::ui::voice
