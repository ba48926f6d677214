// The servers popup's rows, and its clicks on a real toolkit frame.
#include "ui/voice/servers_popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/headless_gui.h"
#include "ui/shell/window_pictures.h"
#include "ui/voice/voice_sample.h"

namespace vantor::ui::voice {
namespace servers_popup_test {

using namespace testing;

TEST(ServersPopup, ServerRowsNameTagRoleUnreadAndVoice) {
  auto snap = sample_snapshot();
  squadcomm::VoiceServer guest{.id = 8, .name = "Onyx", .tag = "ONX", .role = squadcomm::VoiceRole::Guest};
  squadcomm::VoiceServer plain{.id = 9, .name = "Quiet", .role = squadcomm::VoiceRole::Member};
  snap.servers =
      std::make_shared<const vantor::voice::ServerList>(vantor::voice::ServerList{sample_server(), plain, guest});
  snap.client.links[kServer].unread = {{kGeneral, 3}, {30, 2}};
  snap.client.links[9].unread = {{90, 0}};
  snap.client.voice = squadcomm::VoiceSession{8, 80};  // in voice on another server than the open one

  const ServersPopupModel popup = build_servers_popup(snap);
  EXPECT_TRUE(popup.list_note.empty());
  const std::vector<PopupServerRow> rows = {
      {kServer, "[NW] Nordic Wolves   \u00b7   TEAM   \u00b7   5 new", true},
      {9, "Quiet   \u00b7   TEAM", false},
      {8, "[ONX] Onyx   \u00b7   GUEST   \u00b7   IN VOICE", false},
  };
  EXPECT_EQ(popup.servers, rows);
  EXPECT_TRUE(popup.invites.empty());
  EXPECT_TRUE(popup.invites_heading.empty());
}

TEST(ServersPopup, ListStatesAndInvites) {
  auto snap = sample_snapshot();
  snap.servers.reset();
  EXPECT_EQ(build_servers_popup(snap).list_note, "Loading\u2026");
  snap.servers_failed = true;
  EXPECT_EQ(build_servers_popup(snap).list_note, "Your servers can\u2019t be shown right now.");
  snap.servers_failed = false;
  snap.servers = std::make_shared<const vantor::voice::ServerList>();
  EXPECT_EQ(build_servers_popup(snap).list_note, "None yet: join a team, or accept an invite.");

  snap.invites = std::make_shared<const vantor::voice::InviteList>(
      vantor::voice::InviteList{{.id = 41, .server_id = 8, .server_name = "Onyx", .tag = "ONX", .from = "Ana"},
                                {.id = 42, .server_id = 9, .server_name = "Quiet"}});
  snap.busy = true;
  const ServersPopupModel popup = build_servers_popup(snap);
  EXPECT_EQ(popup.invites_heading, "INVITES \u00b7 2");
  const std::vector<PopupInviteRow> invites = {{41, "[ONX] Onyx", "Ana invited you as a guest"}, {42, "Quiet", ""}};
  EXPECT_EQ(popup.invites, invites);
  EXPECT_FALSE(popup.answers_enabled);
}

// The popup drawn open at (300, 140) in a headless window; clicks anywhere and reports what
// the popup chose and whether it stayed open.
class PopupFrames {
 public:
  explicit PopupFrames(vantor::voice::VoiceSnapshot snap) : snap_(std::move(snap)) {}

  struct Outcome {
    PopupChoice choice;
    bool open = true;
  };
  Outcome click(ImVec2 pos) {
    Outcome out;
    auto draw = [&] {
      if (!ImGui::IsPopupOpen("servers") && !out.choice.server && !out.choice.answer) ImGui::OpenPopup("servers");
      ImGui::SetNextWindowPos({300, 140});
      if (ImGui::BeginPopup("servers")) {
        voice_servers_popup(out.choice, snap_);
        ImGui::EndPopup();
      }
      out.open = ImGui::IsPopupOpen("servers");
    };
    gui_.mouse(pos, false);
    gui_.frame(draw);  // a closed popup opens again, and takes its size on the next frame
    gui_.click_frames(pos, [&] { gui_.frame(draw); });
    return out;
  }
  // The first point down the column at x whose click gives a choice that `wanted` accepts.
  std::optional<ImVec2> find(float x, const std::function<bool(const PopupChoice&)>& wanted) {
    for (float y = 144; y < 420; y += 3) {
      if (wanted(click({x, y}).choice)) return ImVec2{x, y};
    }
    return std::nullopt;
  }

 private:
  ui::testing::HeadlessGui gui_;
  vantor::voice::VoiceSnapshot snap_;
};

vantor::voice::VoiceSnapshot with_one_invite(bool busy) {
  auto snap = sample_snapshot();
  snap.invites = std::make_shared<const vantor::voice::InviteList>(
      vantor::voice::InviteList{{.id = 41, .server_id = 8, .server_name = "Onyx", .from = "Ana"}});
  snap.busy = busy;
  return snap;
}

TEST(ServersPopupFrames, ChoosingAServerOrAcceptingClosesItDecliningKeepsItOpen) {
  PopupFrames popup(with_one_invite(false));
  const auto server_row = popup.find(340, [](const PopupChoice& c) { return c.server.has_value(); });
  ASSERT_TRUE(server_row);
  const auto chose = popup.click(*server_row);
  EXPECT_EQ(chose.choice.server, kServer);
  EXPECT_FALSE(chose.open);

  const auto accept = popup.find(314, [](const PopupChoice& c) { return c.answer && c.answer->accept; });
  ASSERT_TRUE(accept);
  const auto accepted = popup.click(*accept);
  ASSERT_TRUE(accepted.choice.answer);
  EXPECT_EQ(accepted.choice.answer->invite, 41);
  EXPECT_TRUE(accepted.choice.answer->accept);
  EXPECT_FALSE(accepted.open);

  std::optional<PopupFrames::Outcome> declined;
  for (float x = accept->x; x < 560 && !declined; x += 4) {
    const auto out = popup.click({x, accept->y});
    if (out.choice.answer && !out.choice.answer->accept) declined = out;
  }
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->choice.answer->invite, 41);
  EXPECT_TRUE(declined->open);
}

TEST(ServersPopupFrames, WhileAJobRunsInvitesTakeNoAnswerButServersStillOpen) {
  PopupFrames popup(with_one_invite(true));
  EXPECT_FALSE(popup.find(314, [](const PopupChoice& c) { return c.answer.has_value(); }));
  for (float x = 314; x < 560; x += 8) {
    EXPECT_FALSE(popup.find(x, [](const PopupChoice& c) { return c.answer.has_value(); })) << x;
  }
  EXPECT_TRUE(popup.find(340, [](const PopupChoice& c) { return c.server.has_value(); }));
}

// The popup in a real window's picture: its border takes the first column of the popup, so the
// content keeps a margin inside it. Without one, the first column of every line was the border's
// and "[NW]" read "NW]".
TEST(ServersPopupPicture, TheBorderCoversNoText) {
  const vantor::voice::VoiceSnapshot snap = with_one_invite(false);
  Rect popup;
  const std::vector<Screenshot> shots = ui::testing::window_pictures(
      [&](int frame) {
        const ImGuiID id = ImGui::GetID("servers");
        if (frame == 1) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
        PopupChoice choice;
        servers_popup_window(id, {300, 140}, choice, snap);
        for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
          if ((window->Flags & ImGuiWindowFlags_Popup) != 0 && window->Active)
            popup = Rect::from_size(window->Pos.x, window->Pos.y, window->Size.x, window->Size.y);
        }
      },
      {4});
  ASSERT_EQ(shots.size(), 1u);
  const Screenshot& shot = shots.front();
  ASSERT_EQ(popup.min.x, 300);
  ASSERT_GT(popup.height(), 100);
  // Text is drawn light (muted or brighter); the border and the separator are dim lines.
  const auto text_at = [&](int x, int y) {
    const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4];
    return std::max({p[0], p[1], p[2]}) > 100;
  };
  int text_pixels = 0;
  for (int y = static_cast<int>(popup.min.y); y < static_cast<int>(popup.max.y); ++y) {
    for (int x = 300; x < 304; ++x) {
      EXPECT_FALSE(text_at(x, y)) << x << ", " << y;
    }
    for (int x = 304; x < static_cast<int>(popup.max.x); ++x) {
      text_pixels += text_at(x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(text_pixels, 500);
}

// An invite whose server's name holds an emoji and CJK, from a player with an Arabic name: the
// popup draws them as every label of the window does, none of them as "�".
TEST(ServersPopupPicture, AnInviteShowsEmojiArabicAndCjk) {
  auto snap = sample_snapshot();
  snap.invites = std::make_shared<const vantor::voice::InviteList>(
      vantor::voice::InviteList{{.id = 41,
                                 .server_id = 8,
                                 .server_name = "Hale \U0001F3AE \u30C6\u30B9\u30C8",
                                 .from = "\u0645\u062D\u0645\u062F"}});
  const ServersPopupModel model = build_servers_popup(snap);
  ASSERT_EQ(model.invites.size(), 1u);
  Rect popup;
  int replacements = -1;
  int drawn = 0;
  int glyphs = 0;
  const std::vector<Screenshot> shots = ui::testing::window_pictures(
      [&](int frame) {
        const ImGuiID id = ImGui::GetID("servers");
        if (frame == 1) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
        PopupChoice choice;
        servers_popup_window(id, {300, 140}, choice, snap);
        const ImGuiWindow* window = ui::testing::shown_window(ImGuiWindowFlags_Popup);
        if (window == nullptr) return;
        popup = ui::testing::window_rect(*window);
        replacements = ui::testing::replacement_quads(*window->DrawList);
        // The invite's two lines as labels lay them out: each of their glyphs is in the popup.
        drawn = 0;
        glyphs = 0;
        for (const std::string& line : {model.invites[0].title, model.invites[0].from}) {
          const Galley label = layout_text(current_fonts(), line, ImGui::GetFontSize(), Family::Regular,
                                           text_colour(255), 0, false, 0, std::nullopt);
          for (const Galley::Quad& q : label.quads) {
            ++glyphs;
            drawn += std::ranges::any_of(window->DrawList->VtxBuffer,
                                         [&](const ImDrawVert& v) { return v.uv.x == q.uv0.x && v.uv.y == q.uv0.y; })
                         ? 1
                         : 0;
          }
        }
      },
      {4});
  ASSERT_EQ(shots.size(), 1u);
  ASSERT_GT(popup.height(), 100);
  EXPECT_EQ(replacements, 0);
  EXPECT_GE(glyphs, 10);
  EXPECT_EQ(drawn, glyphs);
  ui::testing::save_magnified("servers-popup-invite.png", shots.front(), popup.grown(2), 4);
}

}  // namespace servers_popup_test
}  // namespace vantor::ui::voice
