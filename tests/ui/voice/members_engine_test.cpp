// The text channel pane and the member menu with an engine: what the player does in real
// frames of the toolkit reaches the fake voice service, the voice client's mixer and
// squadcomm.json, and comes back in the next frame's voice data.
#include <gtest/gtest.h>

#include "base/json.h"
#include "imgui_internal.h"
#include "support/temp_dir.h"
#include "ui/headless_gui.h"
#include "ui/kit/widgets.h"
#include "ui/voice/members_tab.h"
#include "voice/handle.h"
#include "voice/voice_rig.h"
#include "window_requests.h"

namespace vantor::ui::voice {
namespace members_engine_test {

using squadcomm::ChannelKind;
using squadcomm::VoiceRole;

constexpr std::int64_t kServer = 77;  // the test relay's server
constexpr std::int64_t kText = 6;
constexpr std::int64_t kAnn = 2;
const UtcOffsetFn kUtc = [](std::int64_t) { return std::int64_t{0}; };

json::Value message_json(std::int64_t id, std::int64_t user, const std::string& name, const std::string& text) {
  return {{"id", id},
          {"channel_id", kText},
          {"text", text},
          {"at", 1'734'048'000},
          {"user", {{"id", user}, {"name", name}}}};
}

class MembersEngineTest : public test::VoiceRigTest {
 protected:
  void SetUp() override {
    start_engine();
    sign_in();
    details_.server = server_;
    details_.channels = {{.id = 5, .name = "Lobby", .kind = ChannelKind::Voice},
                         {.id = kText, .name = "general", .kind = ChannelKind::Text},
                         {.id = 8, .name = "Match", .kind = ChannelKind::Voice}};
    details_.members = {{.user_id = kPlayer, .name = "player", .role = VoiceRole::Owner},
                        {.user_id = kAnn, .name = "Ann", .role = VoiceRole::Member}};
    squadcomm::ThreadView thread;
    thread.messages = {{.id = 11, .channel_id = kText, .user_id = kAnn, .name = "Ann", .text = "hi", .at = 1}};
    part().state.with([&](::vantor::voice::VoiceState& s) {
      s.owner_account = kPlayer;
      s.open = kServer;
      s.servers = std::make_shared<const ::vantor::voice::ServerList>(::vantor::voice::ServerList{server_});
      s.details[kServer] = std::make_shared<const squadcomm::ServerDetails>(details_);
      s.threads[kText] = std::make_shared<const squadcomm::ThreadView>(thread);
    });
  }

  // One frame of the window's part in it: the voice data copied, then the view drawn.
  void draw(const std::function<void(const OpenServer&)>& view) {
    snap_ = ::vantor::voice::voice_snapshot(*engine_);
    if (presence_) {
      snap_.client.links[kServer].presence = *presence_;
    }
    with_live_requests(engine_, [&](Requests& c) {
      view(OpenServer{{.page = page_, .snap = snap_, .requests = c, .live = true}, server_, details_, kPlayer});
    });
  }
  void click(ImVec2 at, const std::function<void(const OpenServer&)>& view) {
    gui_.click(at, [&] {
      draw(view);
      return false;
    });
  }

  std::vector<std::int64_t> shown_ids() {
    std::vector<std::int64_t> ids;
    for (const auto& m : snap_.threads.at(kText)->messages) {
      ids.push_back(m.id);
    }
    return ids;
  }

  ImVec2 open_anns_menu();
  static void members(const OpenServer& open) { members_tab(open); }
  static constexpr void (*kTab)(const OpenServer&) = &members;

  testing::HeadlessGui gui_;
  // Who the relay says is in which voice channel, in place of what it said.
  std::optional<std::map<std::int64_t, std::vector<squadcomm::PresenceMember>>> presence_;
  VoicePageState page_;
  VoiceSnapshot snap_;
  squadcomm::VoiceServer server_{.id = kServer, .name = "Team", .role = VoiceRole::Owner};
  squadcomm::ServerDetails details_;
};

TEST_F(MembersEngineTest, SendingAndDeletingAMessageReachTheService) {
  const std::string send_path = "/v1/voice/channels/6/messages";
  service_.answer_json("POST", send_path, 200, {{"message", message_json(12, kPlayer, "player", "gg")}});
  service_.answer_json("DELETE", "/v1/voice/messages/11", 204, json::Value::object());
  page_.viewed_text = kText;
  const auto pane = [](const OpenServer& open) { (void)text_channel_pane(open, kUtc); };

  page_.composer = "gg";
  click({1050, 556}, pane);  // SEND
  join_workers();
  const auto sent = service_.requests_to(send_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  const auto body = json::parse_strict(sent[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->value("text", ""), "gg");
  EXPECT_EQ(page_.composer, "");
  gui_.frame([&] { draw(pane); });
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{11, 12}));

  // DELETE on Ann's message, under the pointer at the right end of its row.
  click({518 + 540 - 4, 202 + 8 + 18 + 5}, pane);
  join_workers();
  const auto deleted = service_.requests_to("/v1/voice/messages/11");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].method, "DELETE");
  gui_.frame([&] { draw(pane); });
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{12}));
}

// Opens Ann's member menu in the MEMBERS tab with a secondary click; where its content starts.
ImVec2 MembersEngineTest::open_anns_menu() {
  page_.tab = VoiceTab::Members;
  // The owner's members area starts at 234: heading 22, then the player's row, 4, Ann's row.
  const ImVec2 on_ann{700, 234 + 22 + 36 + 4 + 18};
  ImGuiIO& io = ImGui::GetIO();
  gui_.mouse(on_ann, false);
  gui_.frame([&] { draw(kTab); });
  io.MouseDown[1] = true;
  gui_.frame([&] { draw(kTab); });
  gui_.frame([&] { draw(kTab); });  // held a frame, as a person holds it
  gui_.frame([&] { draw(kTab); });
  io.MouseDown[1] = false;
  gui_.frame([&] { draw(kTab); });
  gui_.frame([&] { draw(kTab); });
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  EXPECT_EQ(g.OpenPopupStack.Size, 1);
  if (g.OpenPopupStack.Size != 1 || g.OpenPopupStack[0].Window == nullptr) {
    return {};
  }
  // Below the name, in the menu's spacing of 6.
  const float name_height = layout_text(current_fonts(), "Ann", 14, Family::Semi, 0, 0, false, 0, {}).size.y;
  const ImVec2 start = g.OpenPopupStack[0].Window->DC.CursorStartPos;
  return {start.x, start.y + name_height + 6};
}

TEST_F(MembersEngineTest, AThreadMissingFromTheVoiceDataIsLoadedOnce) {
  const std::string list_path = "/v1/voice/channels/6/messages";
  service_.answer_json("GET", list_path, 200, {{"messages", {message_json(30, kAnn, "Ann", "back")}}});
  part().state.with([](::vantor::voice::VoiceState& s) { s.threads.clear(); });
  page_.viewed_text = kText;
  const auto pane = [](const OpenServer& open) { (void)text_channel_pane(open, kUtc); };
  gui_.frame([&] { draw(pane); });
  gui_.frame([&] { draw(pane); });
  join_workers();
  gui_.frame([&] { draw(pane); });
  EXPECT_EQ(service_.requests_to(list_path).size(), 1u);
  EXPECT_EQ(shown_ids(), (std::vector<std::int64_t>{30}));
}

TEST_F(MembersEngineTest, AMembersVolumeFromTheMenuReachesTheMixerAndIsSaved) {
  install_client();
  const ImVec2 entries = open_anns_menu();
  ASSERT_GT(entries.y, 0);
  // The volume slider is the first entry: press at its right end.
  click({entries.x + 230 - 60 - 2, entries.y + ImGui::GetFrameHeight() / 2}, kTab);
  join_workers();

  const auto played = squadcomm::speaker_playback(handle_->client, kAnn);
  ASSERT_TRUE(played);
  EXPECT_FLOAT_EQ(played->volume, 2.0f);
  EXPECT_EQ(squadcomm::person_setting(client_settings(), kAnn), (squadcomm::Person{.volume = 200, .muted = false}));
  const auto saved = squadcomm::read_settings_text(test::read_file(home_.path() / "config/squadcomm.json"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(squadcomm::person_setting(*saved, kAnn).volume, 200);
}

TEST_F(MembersEngineTest, KickAndBanTakeTwoClicksWithTheMenuOpenBetween) {
  service_.answer_json("POST", "/v1/voice/servers/77/bans", 204, json::Value::object());
  struct Case {
    const char* name;
    int below_kick;  // entries
    PendingConfirm armed;
    const char* note;
  };
  const Case cases[] = {{"kick", 0, confirm::Kick{kAnn}, "Ann was kicked from the voice channel."},
                        {"ban", 1, confirm::Ban{kAnn}, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImVec2 entries = open_anns_menu();
    ASSERT_GT(entries.y, 0);
    // Below the slider, the checkbox and the separator (1 high), each followed by the spacing;
    // Ann isn't in voice, so the ban follows the kick.
    const float entry = ImGui::GetFrameHeight() + 6;
    const ImVec2 on_item{entries.x + 20, entries.y + 2 * entry + 1 + 6 + c.below_kick * entry + entry / 2 - 3};
    const std::string note_before = part().state.read().note;
    click(on_item, kTab);
    EXPECT_EQ(page_.confirm, c.armed);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << "arming leaves the menu open";
    EXPECT_EQ(part().state.read().note, note_before) << "arming does nothing yet";
    click(on_item, kTab);
    EXPECT_FALSE(page_.confirm);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "acting closes the menu";
    join_workers();
    if (c.note) {
      EXPECT_EQ(part().state.read().note, c.note);
    }
  }
  const auto bans = service_.requests_to("/v1/voice/servers/77/bans");
  ASSERT_EQ(bans.size(), 1u);
  const auto body = json::parse_strict(bans[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->value("user_id", std::int64_t{0}), kAnn);
}

TEST_F(MembersEngineTest, MoveToAnotherVoiceChannelReachesTheRelay) {
  install_client();
  squadcomm::ensure_link(handle_->client, kServer);
  ASSERT_TRUE(relay_.wait_for_member(kPlayer));
  presence_.emplace();
  (*presence_)[5] = {{.uid = kAnn, .name = "Ann"}};
  const ImVec2 entries = open_anns_menu();
  ASSERT_GT(entries.y, 0);
  // "Move to" follows the kick; hovering it opens the list of the other voice channels.
  const float entry = ImGui::GetFrameHeight() + 6;
  gui_.mouse({entries.x + 20, entries.y + 3 * entry + 1 + 6 + entry / 2 - 3}, false);
  gui_.frame([&] { draw(kTab); });
  gui_.frame([&] { draw(kTab); });
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 2);
  const ImVec2 targets = g.OpenPopupStack[1].Window->DC.CursorStartPos;
  click({targets.x + 10, targets.y + ImGui::GetFrameHeight() / 2}, kTab);
  EXPECT_EQ(g.OpenPopupStack.Size, 0) << "moving closes the menu";
  EXPECT_TRUE(relay_.wait_for_text(kPlayer, "\"move\""));
  const auto texts = relay_.texts_from(kPlayer);
  ASSERT_FALSE(texts.empty());
  const auto move = json::parse_strict(texts.back());
  ASSERT_TRUE(move);
  EXPECT_EQ(move->value("uid", std::int64_t{0}), kAnn);
  EXPECT_EQ(move->value("channel", std::int64_t{0}), 8);
}

}  // namespace members_engine_test
}  // namespace vantor::ui::voice
