// The TEAM VOICE page in a whole window over a real engine against the fake service, with a
// voice client of the voice package's tests in the engine's voice handle: the page in view loads
// the servers and shows the open one, the microphone test follows the SETTINGS tab, and push to
// talk held in the window stops while a text field has the keys.
#include <gtest/gtest.h>

#include <memory>

#include "../voice/window_requests.h"
#include "page_frames.h"
#include "squadcomm/ptt_state.h"
#include "ui/voice/page_frame.h"
#include "voice/jobs_fixture.h"
#include "voice/voice_part.h"

namespace vantor::ui::pages {
namespace voice_page_engine_test {

class VoicePageWithEngine : public test::VoiceJobsTest {
 protected:
  void SetUp() override {
    VoiceJobsTest::SetUp();
    engine_->state.with([](EngineState& s) {
      s.account = User{.id = kMe, .name = "Rook"};
      s.screen = Screen::Ready;
      s.busy = false;
    });
    // Team voice as if started: a client without relays or audio devices, talking with F held.
    squadcomm::Settings settings;
    settings.mode = squadcomm::TalkMode::PushToTalk;
    settings.ptt_key = "F";
    rig_ = std::make_unique<squadcomm::test::ClientRig>(nullptr, "", std::move(settings));
    ptt_ = std::make_shared<squadcomm::PttState>();
    voice().handle.with([&](auto& slot) { slot = std::make_shared<vantor::voice::VoiceHandle>(rig_->client, ptt_); });

    serve_servers({server(3, "Nordic", "owner")});
    serve_invites({});
    serve_details(3, "Nordic", "owner", {member(kMe, "Rook", "owner"), member(8, "Ann", "captain")});

    AppStart start;
    start.engine = engine_for_window(engine_);
    start.start_page = Page::TeamVoice;
    frames_ = std::make_unique<ui::testing::PageFrames>(std::make_unique<LauncherApp>(std::move(start)));
  }
  void TearDown() override {
    join_workers();
    voice().handle.with([](auto& slot) { slot.reset(); });
    rig_.reset();
  }
  // A frame, then whatever jobs it started, run to their end.
  void settle(const FrameInput& input = {}) {
    frames_->frame(input);
    join_workers();
  }
  LauncherApp& app() { return *frames_->app; }

  std::unique_ptr<squadcomm::test::ClientRig> rig_;
  std::shared_ptr<squadcomm::PttState> ptt_;
  std::unique_ptr<ui::testing::PageFrames> frames_;
};

TEST_F(VoicePageWithEngine, InViewThePageLoadsTheServersAndShowsTheOpenOne) {
  settle();  // the server list
  settle();  // the open server's details
  settle();
  const vantor::voice::VoiceSnapshot& snap = app().voice_frame;
  ASSERT_TRUE(snap.servers);
  EXPECT_EQ(snap.open, 3);
  EXPECT_TRUE(snap.ready);
  EXPECT_TRUE(snap.details.contains(3));
  EXPECT_EQ(requests_to("/v1/voice/servers"), 1u);
  EXPECT_EQ(requests_to("/v1/voice/servers/3"), 1u);
  const voice::VoicePageModel model = voice::build_voice_page(snap);
  EXPECT_EQ(model.content, voice::VoiceContent::Server);
  // The link's word follows the relay link, which has no relay to reach here.
  EXPECT_TRUE(model.subtitle.starts_with(
      "Nordic \u00b7 you own it \u00b7 2 members \u00b7 relay fra, offline: it moves when someone joins \u00b7 "))
      << model.subtitle;
}

TEST_F(VoicePageWithEngine, APopupChoiceOpensTheServerAndAnAcceptedInviteReachesTheService) {
  serve_servers({server(3, "Nordic", "owner"), server(4, "Guests United", "guest")});
  serve_details(4, "Guests United", "guest");
  service_.answer_json("POST", "/v1/voice/invites/5/accept", 200, json::Value::object());
  settle();
  settle();
  voice::VoicePageState& page = app().voice_page;
  page.viewed_text = 30;
  page.selected_voice = 31;
  page.editing = true;
  page.tab = voice::VoiceTab::Members;
  const std::shared_ptr<Engine> engine = engine_;

  voice::with_live_requests(engine, [&](Requests& c) {
    voice::apply_servers_choice({.page = page, .snap = app().voice_frame, .requests = c, .live = true},
                                {.server = 4, .answer = std::nullopt});
  });
  join_workers();
  EXPECT_EQ(state().open, 4);
  EXPECT_FALSE(page.viewed_text);
  EXPECT_FALSE(page.selected_voice);
  EXPECT_FALSE(page.editing);
  EXPECT_EQ(page.tab, voice::VoiceTab::Members);

  page.viewed_text = 30;
  voice::with_live_requests(engine, [&](Requests& c) {
    voice::apply_servers_choice({.page = page, .snap = app().voice_frame, .requests = c, .live = true},
                                {.server = std::nullopt, .answer = voice::PopupChoice::Answer{5, true}});
  });
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/invites/5/accept"), 1u);
  EXPECT_EQ(page.tab, voice::VoiceTab::Channels);
  EXPECT_FALSE(page.viewed_text);
  EXPECT_EQ(state().note, "Invite accepted");
}

TEST_F(VoicePageWithEngine, TheMicTestRunsExactlyWhileSettingsShowsInAVisibleWindow) {
  settle();
  EXPECT_FALSE(squadcomm::client_snapshot(rig_->client).mic_test);
  frames_->click({1064, 116});  // SETTINGS
  EXPECT_EQ(app().voice_page.tab, voice::VoiceTab::Settings);
  settle();
  EXPECT_TRUE(squadcomm::client_snapshot(rig_->client).mic_test);
  FrameInput minimised;
  minimised.minimized = true;
  settle(minimised);
  EXPECT_FALSE(squadcomm::client_snapshot(rig_->client).mic_test);
  settle();
  EXPECT_TRUE(squadcomm::client_snapshot(rig_->client).mic_test);
  app().current_page = Page::Settings;
  settle();
  EXPECT_FALSE(squadcomm::client_snapshot(rig_->client).mic_test);
}

TEST_F(VoicePageWithEngine, PushToTalkInTheWindowStopsWhileAFieldHasTheKeys) {
  FrameInput held;
  held.keys_down[static_cast<int>(Key::F)] = true;
  settle(held);
  EXPECT_TRUE(squadcomm::client_snapshot(rig_->client).ptt_held);
  FrameInput typing = held;
  typing.widget_has_keyboard = true;
  settle(typing);
  EXPECT_FALSE(squadcomm::client_snapshot(rig_->client).ptt_held);
  settle(held);
  EXPECT_TRUE(squadcomm::client_snapshot(rig_->client).ptt_held);
  settle();
  EXPECT_FALSE(squadcomm::client_snapshot(rig_->client).ptt_held);
}

}  // namespace voice_page_engine_test
}  // namespace vantor::ui::pages
