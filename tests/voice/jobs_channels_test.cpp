// The channel and message jobs, and the one rule by which messages enter a thread.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "jobs_fixture.h"
#include "squadcomm/client.h"
#include "voice/jobs.h"
#include "voice/messages.h"
#include "voice/voice_state.h"

namespace vantor::test {
namespace jobs_channels_test {

using squadcomm::ThreadView;
using squadcomm::VoiceMessage;
using voice::MoreMessages;
using voice::VoiceState;

// Tests how pages, sends and deletions enter a channel's thread. A table first calls
// voice::merge_messages on its own: messages end up ascending by id, an incoming id replaces the
// held one, only the newest 500 stay, and `more` follows Exist or None but is left as it was on
// Keep. The MessageJobsTest helpers then seed thread 30 with edit, serve pages at kPath, run the
// load, delete and send jobs, and read back the thread, the request target and the notice. The
// relay tests also wait for the text the test relay receives from the player's link.
VoiceMessage msg(std::int64_t id, std::string text = "") {
  return {.id = id, .text = std::move(text)};
}

// Both ends are included, so range(1, 500) gives 500 messages; when first is greater than last the
// loop never runs and the result is empty.
std::vector<VoiceMessage> range(std::int64_t first, std::int64_t last) {
  std::vector<VoiceMessage> out;
  for (std::int64_t id = first; id <= last; ++id) out.push_back(msg(id));
  return out;
}

// Ids come out in the order the messages are held, so comparing with an expected list checks both
// which messages stayed and their order.
std::vector<std::int64_t> ids(const std::vector<VoiceMessage>& messages) {
  std::vector<std::int64_t> out;
  for (const VoiceMessage& m : messages) out.push_back(m.id);
  return out;
}

// The list is taken by value and returned, so an expected id list can be built inline in a
// designated initializer; with(ids(range(1, 499)), 1000) gives 500 ids ending in 1000.
std::vector<std::int64_t> with(std::vector<std::int64_t> list, std::int64_t id) {
  list.push_back(id);
  return list;
}

TEST(MergeMessages, OrdersByIdReplacesByIdKeepsTheNewest500AndSetsMoreAsTold) {
  struct Case {
    std::string name;
    std::vector<VoiceMessage> held;
    bool more_before;
    std::vector<VoiceMessage> incoming;
    MoreMessages more;
    // Compared with the ids after the merge, which are ascending whatever order `incoming` had.
    std::vector<std::int64_t> expected;  // ids
    bool more_after;
  };
  // The last two cases sit on the cap. 500 held plus 10 newer is 510, so ids 1 to 10 are dropped.
  // 499 held plus one is exactly 500, so nothing is dropped, even though the new id jumps to 1000.
  const std::vector<Case> cases = {
      {.name = "a page, newest first, into nothing",
       .held = {},
       .more_before = false,
       .incoming = {msg(9), msg(7), msg(3)},
       .more = MoreMessages::Exist,
       .expected = {3, 7, 9},
       .more_after = true},
      {.name = "older and newer around the held",
       .held = {msg(5), msg(6)},
       .more_before = true,
       .incoming = {msg(8), msg(2)},
       .more = MoreMessages::None,
       .expected = {2, 5, 6, 8},
       .more_after = false},
      {.name = "keep leaves more",
       .held = {msg(5)},
       .more_before = true,
       .incoming = {msg(6)},
       .more = MoreMessages::Keep,
       .expected = {5, 6},
       .more_after = true},
      {.name = "a held id is replaced where it stands",
       .held = {msg(5, "old"), msg(6)},
       .more_before = false,
       .incoming = {msg(5, "new")},
       .more = MoreMessages::Keep,
       .expected = {5, 6},
       .more_after = false},
      {.name = "500 and 10 newer keep the newest 500",
       .held = range(1, 500),
       .more_before = false,
       .incoming = range(501, 510),
       .more = MoreMessages::Keep,
       .expected = ids(range(11, 510)),
       .more_after = false},
      {.name = "exactly 500 stay 500",
       .held = range(1, 499),
       .more_before = false,
       .incoming = {msg(1000)},
       .more = MoreMessages::Keep,
       .expected = with(ids(range(1, 499)), 1000),
       .more_after = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case merges into a fresh ThreadView built from its own held messages and more flag, so
    // no case sees another case's result.
    ThreadView thread{.messages = c.held, .more = c.more_before};
    voice::merge_messages(thread, c.incoming, c.more);
    EXPECT_EQ(ids(thread.messages), c.expected);
    EXPECT_EQ(thread.more, c.more_after);
  }
  // The table compares ids only. This repeats the replacement case to show that id 5 now carries
  // the incoming text, not "old".
  ThreadView replaced{.messages = {msg(5, "old"), msg(6)}};
  voice::merge_messages(replaced, std::vector{msg(5, "new")}, MoreMessages::Keep);
  EXPECT_EQ(replaced.messages.front().text, "new");
}

// ---- Loading --------------------------------------------------------------------------------

class MessageJobsTest : public VoiceJobsTest {
 protected:
  // Channel 30 matches the thread key used by hold and thread() and the channel_id in the
  // fixture's message() records.
  static constexpr const char* kPath = "/v1/voice/channels/30/messages";

  // The page is given newest first, as the service sends it; the merge is what puts it in
  // ascending order.
  void serve_page(std::vector<json::Value> newest_first, bool more) {
    service_.answer_json("GET", kPath, 200, {{"messages", newest_first}, {"more", more}});
  }
  // The thread is stored with loading set, so a test can see the job clear it.
  void hold(std::vector<VoiceMessage> messages, bool more, std::string error = "") {
    edit([&](VoiceState& s) {
      s.threads[30] = std::make_shared<const ThreadView>(
          ThreadView{.messages = std::move(messages), .more = more, .loading = true, .error = std::move(error)});
    });
  }
  // at(30) throws if the job left no thread for channel 30.
  ThreadView thread() { return *state().threads.at(30); }
  // The target includes any query string, which is how the older-page requests are told apart.
  std::string last_target() { return service_.requests_to(kPath).back().target; }
};

TEST_F(MessageJobsTest, LoadsAskForTheRightPageAndTakeItsMoreOnlyWhenTheyShould) {
  struct Case {
    std::string name;
    // std::nullopt leaves channel 30 with no thread at all, while an empty vector makes a thread
    // that holds nothing.
    std::optional<std::vector<VoiceMessage>> held;  // none: no thread yet
    bool more_held;
    bool older;
    std::string target;
    bool more_after;
  };
  // A newest-page load into a thread that already holds messages keeps the held `more`, here
  // false, and ignores the page's true. An older load with nothing held falls back to the newest
  // page. With 20 and 21 held, an older load asks for ?before=20, the lowest held id, and takes
  // the page's `more`.
  const std::vector<Case> cases = {
      {"newest page of a new thread", std::vector<VoiceMessage>{}, false, false, kPath, true},
      {"newest page, messages held: more kept", range(20, 21), false, false, kPath, false},
      {"older, nothing held: the newest page", std::nullopt, false, true, kPath, true},
      {"older: before the lowest held", range(20, 21), false, true, std::string(kPath) + "?before=20", true},
  };
  // One page {12, 11}, with more true, serves every case. Since 11 is below the held 20, it is the
  // front of the merged thread in each case.
  serve_page({message(12), message(11)}, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The threads are cleared so that a case only has thread 30 when hold adds it.
    edit([](VoiceState& s) { s.threads.clear(); });
    if (c.held) hold(*c.held, c.more_held);
    voice::load_messages_job(engine_, 30, c.older);
    EXPECT_EQ(last_target(), c.target);
    const ThreadView t = thread();
    EXPECT_FALSE(t.loading);
    EXPECT_EQ(t.more, c.more_after);
    EXPECT_EQ(t.messages.front().id, 11);
    EXPECT_EQ(state().note, "");  // a load never writes the notice
  }
}

TEST_F(MessageJobsTest, AFailedLoadSetsTheThreadsErrorAndKeepsItsMessagesUntilALoadSucceeds) {
  // `more` is held true so that the failed load can be shown to leave it untouched.
  hold(range(20, 21), true);
  serve_error("GET", kPath, 403, "not_member");
  voice::load_messages_job(engine_, 30, true);
  ThreadView t = thread();
  // The not_member code is turned into this text on the thread itself, while the global notice
  // stays empty.
  EXPECT_EQ(t.error, "You aren’t on this server any more.");
  EXPECT_FALSE(t.loading);
  EXPECT_EQ(ids(t.messages), (std::vector<std::int64_t>{20, 21}));
  EXPECT_TRUE(t.more);
  EXPECT_EQ(state().note, "");

  // The retry gets a page, {19} with more false. It clears the error, merges 19 in front of the
  // held ids, and takes the page's `more` because it is an older load.
  serve_page({message(19)}, false);
  voice::load_messages_job(engine_, 30, true);
  t = thread();
  EXPECT_EQ(t.error, "");
  EXPECT_EQ(ids(t.messages), (std::vector<std::int64_t>{19, 20, 21}));
  EXPECT_FALSE(t.more);
}

// The page joins the thread as the answer finds it, not as the load found it.
TEST_F(MessageJobsTest, ALoadMergesIntoTheThreadAsItStandsWhenTheAnswerComes) {
  // The handler runs while the job waits for its answer and replaces the thread with 20 to 22. The
  // expected 19 to 22 shows that the page is merged into that newer thread, not into the thread as
  // it was when the request left.
  hold(range(20, 21), true);
  service_.on("GET", kPath, [&](const FakeRequest&, httplib::Response& res) {
    hold(range(20, 22), true);  // a message sent meanwhile
    res.set_content(json::Value{{"messages", {message(19)}}, {"more", false}}.dump(), "application/json");
  });
  voice::load_messages_job(engine_, 30, true);
  EXPECT_EQ(ids(thread().messages), (std::vector<std::int64_t>{19, 20, 21, 22}));
}

TEST_F(MessageJobsTest, DeletingAMessageTakesItOutAndMakesAThreadWhereNoneWas) {
  // The first delete runs with no thread for channel 30, and still leaves an empty thread with
  // loading cleared.
  service_.answer_json("DELETE", "/v1/voice/messages/21", 200, json::Value::object());
  voice::delete_message_job(engine_, 30, 21);
  EXPECT_TRUE(thread().messages.empty());
  EXPECT_FALSE(thread().loading);
  // Deleting 21 from three held messages keeps the held order and the held `more`.
  hold({msg(20), msg(21), msg(22)}, true);
  voice::delete_message_job(engine_, 30, 21);
  EXPECT_EQ(ids(thread().messages), (std::vector<std::int64_t>{20, 22}));
  EXPECT_TRUE(thread().more);
}

TEST_F(MessageJobsTest, AFailedSendShowsTheErrorAndAddsNothing) {
  // A refused send puts the muted code in parentheses after the text, marks the notice as an
  // error, and creates no thread.
  serve_error("POST", kPath, 403, "muted");
  voice::send_text_message_job(engine_, 1, 30, "hello");
  EXPECT_EQ(state().note, "You can’t write right now (muted).");
  EXPECT_TRUE(state().note_error);
  EXPECT_FALSE(state().threads.contains(30));
}

// ---- What the relay hears -------------------------------------------------------------------

class RelayMessageJobsTest : public RelayJobsTest {};

TEST_F(RelayMessageJobsTest, ASentMessageIsClippedAddedWithoutANoticeAndAnnouncedToTheRelay) {
  service_.answer_json("POST", "/v1/voice/channels/30/messages", 200, {{"message", message(41, "stored")}});
  edit([](VoiceState& s) { s.note = "earlier"; });
  std::string long_text;
  // In UTF-8 "é" is two bytes, so this is 1200 bytes. The expected body of exactly 500 "é" shows
  // that the text is trimmed of the spaces and newline and then clipped by characters, not by
  // bytes.
  for (int i = 0; i < 600; ++i) long_text += "é";
  voice::send_text_message_job(engine_, kServer, 30, "  " + long_text + "\n");

  const auto sent = service_.requests_to("/v1/voice/channels/30/messages");
  ASSERT_EQ(sent.size(), 1u);
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "é";
  EXPECT_EQ(json::Value::parse(sent[0].body), (json::Value{{"text", expected}}));
  // The relay is told the id from the service's answer, 41, which the request itself never
  // carried.
  EXPECT_TRUE(relay_.wait_for_text(kMe, R"({"t":"text","channel":30,"id":41})"));
  const VoiceState s = state();
  ASSERT_TRUE(s.threads.contains(30));
  EXPECT_EQ(ids(s.threads.at(30)->messages), (std::vector<std::int64_t>{41}));
  // The notice set beforehand survives, so a successful send writes no notice.
  EXPECT_EQ(s.note, "earlier");

  // The same id again replaces the held message.
  service_.answer_json("POST", "/v1/voice/channels/30/messages", 200, {{"message", message(41, "edited")}});
  // The service answers the second send with the same id 41, so the thread still holds one
  // message, now with the answer's text.
  voice::send_text_message_job(engine_, kServer, 30, "again");
  const auto thread = state().threads.at(30);
  ASSERT_EQ(thread->messages.size(), 1u);
  EXPECT_EQ(thread->messages.front().text, "edited");
}

TEST_F(RelayMessageJobsTest, DeletingTheVoiceChannelThePlayerIsInLeavesVoiceOnlyOnceDeleted) {
  // The owner role and an empty bans answer let the details reload after a change succeed;
  // join_voice_channel puts the player in channel 5 of server 77.
  serve_servers({server(kServer, "Squad", "owner")});
  serve_invites({});
  serve_details(kServer, "Squad", "owner");
  service_.answer_json("GET", "/v1/voice/servers/77/bans", 200, {{"bans", json::Value::array()}});
  squadcomm::join_voice_channel(rig_->client, kServer, 5);
  const auto in_voice = [&] { return squadcomm::client_snapshot(rig_->client).voice; };
  ASSERT_EQ(in_voice(), (squadcomm::VoiceSession{kServer, 5}));

  // A refused delete of the player's own channel shows the last_channel text and leaves the player
  // in voice.
  serve_error("DELETE", "/v1/voice/channels/5", 403, "last_channel");
  voice::delete_channel_job(engine_, kServer, 5);
  EXPECT_EQ(state().note, "A server keeps at least one voice and one text channel.");
  EXPECT_EQ(in_voice(), (squadcomm::VoiceSession{kServer, 5}));

  // Deleting a channel the player is not in does not end the voice session.
  service_.answer_json("DELETE", "/v1/voice/channels/6", 200, json::Value::object());
  voice::delete_channel_job(engine_, kServer, 6);
  EXPECT_EQ(in_voice(), (squadcomm::VoiceSession{kServer, 5}));

  service_.answer_json("DELETE", "/v1/voice/channels/5", 200, json::Value::object());
  // A thread is seeded for channel 5 so that the successful delete can be shown to remove it along
  // with leaving voice.
  edit([](VoiceState& s) { s.threads[5] = std::make_shared<const ThreadView>(); });
  voice::delete_channel_job(engine_, kServer, 5);
  EXPECT_EQ(in_voice(), std::nullopt);
  EXPECT_FALSE(state().threads.contains(5));
  EXPECT_EQ(state().note, "Channel deleted");
}

}  // namespace jobs_channels_test
}  // namespace vantor::test
