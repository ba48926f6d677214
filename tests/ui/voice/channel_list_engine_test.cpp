// The channel list's actions with a real engine against the fake service: adding, renaming and
// deleting a channel reach the voice service, and the notice comes back into the voice data.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "core/engine/session.h"
#include "support/engine_fixture.h"
#include "ui/voice/channel_list.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"
#include "window_requests.h"

namespace vantor::ui::voice {
namespace channel_list_engine_test {

using namespace channel_action;

// Runs channel list actions against the fake voice service as account 7, owner of server 70, whose
// id appears in the paths below.
class ChannelListEngineTest : public test::EngineTest {
 protected:
  static constexpr std::int64_t kMe = 7;
  static constexpr std::int64_t kServer = 70;

  void SetUp() override {
    start_engine();
    sign_in_as(kMe, "access-one", "refresh-one");
    // Resets the voice data to a fresh state owned by this account, so the note checks start from
    // an empty note.
    vantor::voice::voice_part(*engine_)->state.with(
        [](vantor::voice::VoiceState& s) { s = vantor::voice::VoiceState{.owner_account = kMe}; });
    // The reload after a change.
    service_.answer_json("GET", "/v1/voice/servers/70", 200,
                         {{"server", {{"id", kServer}, {"name", "Nordic"}, {"role", "owner"}, {"relay", "fra"}}},
                          {"channels", json::Value::array()},
                          {"members", json::Value::array()}});
  }

  // Carries the actions out as the page does after drawing the list, then waits for the jobs.
  void run(std::initializer_list<ChannelAction> actions) {
    // Actions in one call share the same live requests and run in order, so later actions see page
    // changes made by earlier ones. join_workers then lets the posted jobs finish before the test
    // checks requests or notes.
    with_live_requests(engine_, [&](Requests& c) {
      for (const ChannelAction& action : actions) apply_channel_action(page_, c, kServer, action);
    });
    join_workers();
  }

  vantor::voice::VoiceState voice_state() { return vantor::voice::voice_part(*engine_)->state.read(); }

  VoicePageState page_;
};

TEST_F(ChannelListEngineTest, AddingAChannelPostsItsCleanedNameAndKind) {
  service_.answer_json("POST", "/v1/voice/servers/70/channels", 200, json::Value::object());
  page_.add_name = "Strat  Talk";
  // The submitted text, not page_.add_name, is what gets posted. For a text channel, "  Strat
  // Talk " is trimmed, lowercased and its inner double space becomes one hyphen, giving
  // "strat-talk".
  run({SubmitAdd{kTextKind, "  Strat  Talk "}});
  const auto posts = service_.requests_to("/v1/voice/servers/70/channels");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(json::parse_strict(posts[0].body).value_or(json::Value{}),
            (json::Value{{"name", "strat-talk"}, {"kind", "text"}}));
  // A successful add closes the add field and leaves a non-error note naming the cleaned channel.
  EXPECT_FALSE(page_.add_name);
  EXPECT_EQ(voice_state().note, "Channel strat-talk added");
  EXPECT_FALSE(voice_state().note_error);
}

TEST_F(ChannelListEngineTest, RenamingAVoiceChannelPatchesIt) {
  service_.answer_json("PATCH", "/v1/voice/channels/12", 200, json::Value::object());
  // For a voice channel the rename keeps the case and only collapses the double space, so "Duo
  // queue" becomes "Duo queue". The rename field is closed afterwards.
  run({StartRename{12, kVoiceKind, "duo"}, SubmitRename{12, kVoiceKind, "Duo  queue"}});
  const auto patches = service_.requests_to("/v1/voice/channels/12");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].method, "PATCH");
  EXPECT_EQ(json::parse_strict(patches[0].body).value_or(json::Value{}), (json::Value{{"name", "Duo queue"}}));
  EXPECT_FALSE(page_.rename_text);
}

TEST_F(ChannelListEngineTest, DeletingTakesTwoClicksOnTheSameChannel) {
  service_.answer("DELETE", "/v1/voice/channels/12", 204, "");
  service_.answer("DELETE", "/v1/voice/channels/13", 204, "");
  page_.viewed_text = 12;
  // A click on a different channel re-arms for that channel instead of confirming, so clicking 13
  // and then 12 sends nothing.
  run({Delete{13}, Delete{12}});  // each click only arms
  EXPECT_TRUE(service_.requests_to("/v1/voice/channels/12").empty());
  EXPECT_TRUE(service_.requests_to("/v1/voice/channels/13").empty());
  // A second click on the armed channel in a later run sends the DELETE and clears the confirm
  // state. Because 12 was the viewed text channel, the view is cleared too.
  run({Delete{12}});
  const auto deletes = service_.requests_to("/v1/voice/channels/12");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].method, "DELETE");
  EXPECT_TRUE(service_.requests_to("/v1/voice/channels/13").empty());
  EXPECT_FALSE(page_.viewed_text);
  EXPECT_FALSE(page_.confirm);
}

TEST_F(ChannelListEngineTest, AnEmptyNameStopsAtTheJobsOwnNotice) {
  // A name made only of spaces stops before any request, and the error note comes from the add job
  // itself.
  run({SubmitAdd{kVoiceKind, "   "}});
  EXPECT_TRUE(service_.requests_to("/v1/voice/servers/70/channels").empty());
  EXPECT_EQ(voice_state().note, "Give the channel a name.");
  EXPECT_TRUE(voice_state().note_error);
}

}  // namespace channel_list_engine_test
}  // namespace vantor::ui::voice
