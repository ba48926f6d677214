// The voice settings tab and the relay tab with an engine behind them: what the player clicks
// reaches the voice client, the settings file and the voice jobs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../headless_gui.h"
#include "base/json.h"
#include "ui/voice/page_frame.h"
#include "ui/voice/relay_tab.h"
#include "ui/voice/settings_panel.h"
#include "voice/handle.h"
#include "voice/voice_rig.h"
#include "window_requests.h"

namespace vantor::ui::voice {
namespace settings_engine_test {

using squadcomm::Profile;

// Each test starts an engine and signs in. Tabs are then drawn from the engine's live voice
// snapshot, with with_live_requests, so what a click queues runs on the engine.
class VoiceTabsWithEngine : public test::VoiceRigTest {
 protected:
  void SetUp() override {
    start_engine();
    sign_in();
  }

  // Press and release at `at` with the tab drawn from the engine's voice data each frame.
  void click(ImVec2 at, const std::function<void(const VoiceView&)>& tab) {
    // The snapshot is taken afresh each frame, so changes made by an earlier frame's request show
    // in the next one.
    gui_.click(at, [&] {
      const VoiceSnapshot snap = vantor::voice::voice_snapshot(*engine_);
      with_live_requests(engine_,
                         [&](Requests& c) { tab({.page = page_, .snap = snap, .requests = c, .live = true}); });
      return false;
    });
  }

  // Reads the voice settings file from the engine's directories; gives nullopt when the file is
  // missing or does not parse.
  std::optional<squadcomm::Settings> saved() {
    std::ifstream in(vantor::voice::voice_settings_file(engine_->env.dirs));
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto settings = squadcomm::read_settings_text(text.str());
    if (!settings) return std::nullopt;
    return *settings;
  }

  testing::HeadlessGui gui_;
  VoicePageState page_;
};

TEST_F(VoiceTabsWithEngine, AProfileRowClickIsAppliedAndSavedToTheSettingsFile) {
  install_client();
  ASSERT_EQ(client_settings().profile, Profile::VoiceIsolation);
  const ImVec2 studio{kVoiceSettingsArea.min.x + 300, kVoiceSettingsArea.min.y + 82 + 46 + 22};
  click(studio, voice_settings_area);
  // The client's settings change as soon as the click is handled.
  EXPECT_EQ(client_settings().profile, Profile::Studio);
  // The file is read only after join_workers, so the test expects the save to run on a worker job.
  join_workers();
  const std::optional<squadcomm::Settings> file = saved();
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->profile, Profile::Studio);
  // The whole saved Settings must equal the client's, not only the profile.
  EXPECT_EQ(*file, client_settings());
}

TEST_F(VoiceTabsWithEngine, HearMyselfRunsLoopbackAndKeepsTheWindowsFlag) {
  install_client();
  // The panel drawn from the window's top, where HEAR MYSELF (voice activity, the default
  // profile) is on screen without scrolling.
  const float hear_top = 20 + 228 + 64 + 60 + 82;
  // This test draws the panel itself at (20, 20), 566 wide, instead of through
  // voice_settings_area. It then hands the panel's request to apply_settings_request.
  gui_.click({30, hear_top + 14}, [&] {
    const VoiceSnapshot snap = vantor::voice::voice_snapshot(*engine_);
    std::optional<Request> request;
    (void)voice_settings_panel(build_voice_settings(snap), 20, 20, 566, request);
    if (request) {
      with_live_requests(engine_, [&](Requests& c) {
        apply_settings_request({.page = page_, .snap = snap, .requests = c, .live = true}, std::move(*request));
      });
    }
    return false;
  });
  EXPECT_TRUE(page_.hear_myself);
  // Both the page's flag and the client's loopback are expected to be set by the one click.
  EXPECT_TRUE(squadcomm::client_snapshot(handle_->client).loopback);
}

TEST_F(VoiceTabsWithEngine, SetKeyArmsKeyCapture) {
  squadcomm::Settings settings;
  settings.mode = squadcomm::TalkMode::PushToTalk;
  install_client(settings);
  const float talk = kVoiceSettingsArea.min.y + 228 + 64;
  click({kVoiceSettingsArea.min.x + 308 + 10, talk + 22 + 14}, voice_settings_area);
  EXPECT_TRUE(handle_->ptt->capture_armed());
  // A second click at the same point disarms, so SET KEY toggles capture.
  click({kVoiceSettingsArea.min.x + 308 + 10, talk + 22 + 14}, voice_settings_area);
  EXPECT_FALSE(handle_->ptt->capture_armed());
}

TEST_F(VoiceTabsWithEngine, TwoClicksOnMoveHereMoveTheServerAndMeasureAgainLoadsTheRelays) {
  squadcomm::RelayInfo fra;
  fra.id = "fra";
  fra.location = "fra";
  fra.country = "Germany";
  squadcomm::RelayInfo ams = fra;
  ams.id = "ams";
  ams.country = "Netherlands";
  // The relays are put into state directly, so the tab has rows without a fetch; the viewed
  // server's role is Captain, which may move.
  part().state.with([&](vantor::voice::VoiceState& s) {
    s.owner_account = kPlayer;
    s.relays = std::make_shared<const vantor::voice::RelayList>(vantor::voice::RelayList{fra, ams});
  });
  // The scripted service answers the move's PATCH and a later relay GET with an empty list.
  service_.answer_json("PATCH", "/v1/voice/servers/12", 200, {{"server", {{"id", 12}, {"relay", "ams"}}}});
  service_.answer_json("GET", "/v1/voice/relays", 200, {{"relays", json::Value::array()}});
  squadcomm::VoiceServer server;
  server.id = 12;
  server.relay = "fra";
  server.role = squadcomm::VoiceRole::Captain;
  const auto tab = [&](const VoiceView& view) { relay_tab(view, server); };

  const ImVec2 move_here{1060, 208 + 48 + 22};
  click(move_here, tab);
  EXPECT_EQ(page_.confirm, std::optional<PendingConfirm>(confirm::MoveRelay{"ams"}));
  join_workers();
  // The first click only arms the move; no PATCH is sent.
  EXPECT_EQ(requests_to("/v1/voice/servers/12"), 0u);
  click(move_here, tab);
  EXPECT_EQ(page_.confirm, std::nullopt);
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/servers/12"), 1u);

  // This is the same MEASURE AGAIN point used by the relay tab test.
  click({1070, 172}, tab);
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/relays"), 1u);
}

// Choosing RELAY loads and measures the relays, and not again within 300 s.
TEST_F(VoiceTabsWithEngine, ChoosingTheRelayTabLoadsTheRelaysOnceWithinTheInterval) {
  part().state.with([](vantor::voice::VoiceState& s) { s.owner_account = kPlayer; });
  service_.answer_json("GET", "/v1/voice/relays", 200, {{"relays", json::Value::array()}});
  with_live_requests(engine_, [&](Requests& c) { select_voice_tab(page_, c, VoiceTab::Relay); });
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/relays"), 1u);
  with_live_requests(engine_, [&](Requests& c) { select_voice_tab(page_, c, VoiceTab::Relay); });
  join_workers();
  // Selecting the tab again within the interval sends no second GET.
  EXPECT_EQ(requests_to("/v1/voice/relays"), 1u);
  EXPECT_EQ(page_.tab, VoiceTab::Relay);
}

}  // namespace settings_engine_test
}  // namespace vantor::ui::voice
