// The voice bar's buttons with a running voice client on the test relay: each label switches the
// way it reads, JOIN joins the open server's first voice channel and LEAVE VOICE leaves it.
#include <gtest/gtest.h>

#include <memory>

#include "squadcomm/client.h"
#include "support/eventually.h"
#include "ui/voice/voice_bar.h"
#include "voice/handle.h"
#include "voice/voice_rig.h"
#include "window_requests.h"

namespace vantor::ui::voice {
namespace voice_bar_engine_test {

class VoiceBarEngineTest : public test::VoiceRigTest {
 protected:
  void SetUp() override {
    start_engine();
    sign_in();
    install_client();
  }

  // The frame's snapshot with the relay's server open, its channels 2 (text), 3 and 4 (voice).
  vantor::voice::VoiceSnapshot frame() {
    vantor::voice::VoiceSnapshot snap = vantor::voice::voice_snapshot(*engine_);
    const squadcomm::VoiceServer server{.id = relay_.server_id(), .name = "Relay", .role = squadcomm::VoiceRole::Owner};
    snap.open = server.id;
    snap.servers = std::make_shared<const vantor::voice::ServerList>(vantor::voice::ServerList{server});
    auto details = std::make_shared<squadcomm::ServerDetails>();
    details->server = server;
    details->channels = {{.id = 2, .name = "chat", .kind = squadcomm::ChannelKind::Text},
                         {.id = 3, .name = "lobby", .kind = squadcomm::ChannelKind::Voice},
                         {.id = 4, .name = "duo", .kind = squadcomm::ChannelKind::Voice}};
    snap.details[server.id] = details;
    return snap;
  }

  // Clicks the bar's button with this label as this frame shows it; false when it isn't shown.
  bool click(const std::string& label) {
    const vantor::voice::VoiceSnapshot snap = frame();
    const VoiceBarModel bar = build_voice_bar(snap, "", Tone::Muted, page_.tab, squadcomm::Instant{});
    for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
      if (bar.buttons[i].label == label) {
        back_to_play_ = with_live_requests(engine_, [&](Requests& c) {
          return apply_bar_click(bar, i, {.page = page_, .snap = snap, .requests = c, .live = true});
        });
        return true;
      }
    }
    return false;
  }
  squadcomm::ClientSnapshot client() { return squadcomm::client_snapshot(handle_->client); }

  VoicePageState page_;
  bool back_to_play_ = false;
};

TEST_F(VoiceBarEngineTest, EachButtonDoesWhatItSays) {
  page_.viewed_text = 2;
  ASSERT_TRUE(click("JOIN LOBBY"));
  EXPECT_EQ(page_.selected_voice, 3);
  EXPECT_FALSE(page_.viewed_text);
  ASSERT_TRUE(test::eventually([&] { return relay_.channel_of(kPlayer) == 3; }));

  ASSERT_TRUE(click("DEAFEN"));
  EXPECT_TRUE(client().deaf);
  EXPECT_TRUE(client().mute);
  ASSERT_TRUE(click("UNMUTE"));  // unmuting also undeafens
  EXPECT_FALSE(client().mute);
  EXPECT_FALSE(client().deaf);
  ASSERT_TRUE(click("MUTE"));
  EXPECT_TRUE(client().mute);

  ASSERT_TRUE(click("LEAVE VOICE"));
  EXPECT_FALSE(client().voice);
  EXPECT_FALSE(back_to_play_);

  page_.tab = VoiceTab::Members;
  ASSERT_TRUE(click("BACK TO PLAY"));
  EXPECT_TRUE(back_to_play_);
}

}  // namespace voice_bar_engine_test
}  // namespace vantor::ui::voice
