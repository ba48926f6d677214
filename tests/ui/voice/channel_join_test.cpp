// A channel row's click with a running voice client on the test relay: a voice channel is
// selected and joined, a text channel is viewed and its messages loaded.
#include <gtest/gtest.h>

#include <algorithm>

#include "squadcomm/client.h"
#include "support/eventually.h"
#include "ui/voice/channel_list.h"
#include "voice/voice_rig.h"
#include "window_requests.h"

namespace vantor::ui::voice {
namespace channel_join_test {

// Each test starts with the engine running, an account signed in and the voice client installed,
// in that order, so joins can reach the test relay.
class ChannelJoinTest : public test::VoiceRigTest {
 protected:
  void SetUp() override {
    start_engine();
    sign_in();
    install_client();
  }
  // Counts the relay messages from the player whose JSON holds a "t" of "join", that is, how many
  // join requests were sent.
  std::size_t joins_sent() {
    const auto texts = relay_.texts_from(kPlayer);
    return static_cast<std::size_t>(
        std::ranges::count_if(texts, [](const std::string& t) { return t.find(R"("t":"join")") != t.npos; }));
  }
  std::int64_t server() const { return relay_.server_id(); }

  VoicePageState page_;
};

TEST_F(ChannelJoinTest, AVoiceRowSelectsAndJoinsItsChannel) {
  with_live_requests(engine_, [&](Requests& c) { join_channel_action(page_, c, 3, server(), kVoiceKind); });
  EXPECT_EQ(page_.selected_voice, 3);
  // The selection changes at once, but the relay sees the join asynchronously, so the test waits
  // for it.
  ASSERT_TRUE(test::eventually([&] { return relay_.channel_of(kPlayer) == 3; }));
  ASSERT_EQ(joins_sent(), 1u);

  // Clicking the channel already joined sends nothing; the join count of 2 after moving to channel
  // 4 proves it.
  with_live_requests(engine_,
                     [&](Requests& c) { join_channel_action(page_, c, 3, server(), kVoiceKind); });  // already in it
  with_live_requests(engine_, [&](Requests& c) {
    join_channel_action(page_, c, 4, server(), kVoiceKind);
  });  // another channel: joined
  ASSERT_TRUE(test::eventually([&] { return relay_.channel_of(kPlayer) == 4; }));
  EXPECT_EQ(joins_sent(), 2u);
  EXPECT_EQ(page_.selected_voice, 4);
}

TEST_F(ChannelJoinTest, ATextRowIsViewedAndItsMessagesLoaded) {
  service_.answer_json("GET", "/v1/voice/channels/30/messages", 200,
                       {{"messages", json::Value::array()}, {"more", false}});
  page_.selected_voice = 3;
  // A text row only changes the viewed text channel, and the selected voice channel stays 3.
  with_live_requests(engine_, [&](Requests& c) { join_channel_action(page_, c, 30, server(), kTextKind); });
  EXPECT_EQ(page_.viewed_text, 30);
  EXPECT_EQ(page_.selected_voice, 3);
  // The message load runs on a worker, so the workers are joined before the test counts requests
  // and checks that channel 30 has a thread entry.
  join_workers();
  EXPECT_EQ(requests_to("/v1/voice/channels/30/messages"), 1u);
  EXPECT_TRUE(part().state.read().threads.contains(30));
}

}  // namespace channel_join_test
}  // namespace vantor::ui::voice
