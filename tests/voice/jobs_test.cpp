// The voice jobs against the fake service and, for what they tell the relays, a voice client on
// the test relay.

#include "voice/jobs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jobs_fixture.h"
#include "squadcomm/client.h"
#include "voice/voice_state.h"

namespace vantor::test {
namespace jobs_test {

using namespace std::chrono_literals;
using voice::VoiceState;

// Tests the voice jobs against the fake service. They cover reloading the server list, the invites
// and the open server's details, the changing jobs with their busy flag, notice and follow-up
// reload, the relay list with its five-minute throttle, and what the relays are told. Each test
// primes answers with the fixture's serve_ helpers or a service_.on handler, runs a job directly
// or through start_voice_job, then reads a VoiceState snapshot and counts the recorded requests.
// Handlers that call edit while a request is open stand for the state changing before the answer
// arrives. RelayJobsTest cases also wait for the texts the test relay receives over the player's
// link.
std::vector<std::int64_t> ids(const std::shared_ptr<const voice::ServerList>& servers) {
  std::vector<std::int64_t> out;
  // A null list, as held before any list has loaded, gives no ids.
  if (servers) {
    for (const auto& s : *servers) out.push_back(s.id);
  }
  return out;
}

// ---- Reloads --------------------------------------------------------------------------------

TEST_F(VoiceJobsTest, AReloadStoresServersInvitesAndTheOpenServersDetailsWithBansForOwnersAndCaptains) {
  // The same reload runs once for each role. Only owner and captain should fetch bans; for member
  // and guest the bans request count must not move.
  for (const std::string role : {"owner", "captain", "member", "guest"}) {
    SCOPED_TRACE(role);
    // Each role starts from a fresh state with a notice already set, so the end of the loop can
    // show that a successful reload leaves the notice alone.
    edit([](VoiceState& s) {
      s = VoiceState{.owner_account = kMe};
      s.note = "earlier";
    });
    serve_servers({server(1, "Alpha", role), server(2, "Beta", role)});
    // The invite nests its server; the check below reads its id 3 back as server_id.
    serve_invites({{{"id", 5}, {"server", {{"id", 3}, {"name", "Gamma"}}}, {"from", "Ada"}}});
    serve_details(1, "Alpha", role, {member(kMe, "Me", role)});
    service_.answer_json("GET", "/v1/voice/servers/1/bans", 200, {{"bans", {{{"user_id", 9}, {"name", "Ava"}}}}});
    // Requests are counted before the reload and compared after it, so the earlier roles' bans
    // requests do not affect this role's result.
    const std::size_t bans_before = requests_to("/v1/voice/servers/1/bans");

    voice::reload_voice_servers(engine_);

    const VoiceState s = state();
    EXPECT_EQ(ids(s.servers), (std::vector<std::int64_t>{1, 2}));
    // Nothing was open, so the first listed server opens and only its details are loaded; server 2
    // gets none.
    EXPECT_EQ(s.open, 1);
    ASSERT_EQ(s.invites->size(), 1u);
    EXPECT_EQ(s.invites->front().server_id, 3);
    ASSERT_TRUE(s.details.contains(1));
    EXPECT_EQ(s.details.at(1)->members.front().name, "Me");
    const bool leads = role == "owner" || role == "captain";
    EXPECT_EQ(s.details.at(1)->bans.size(), leads ? 1u : 0u);
    EXPECT_EQ(requests_to("/v1/voice/servers/1/bans") - bans_before, leads ? 1u : 0u);
    EXPECT_FALSE(s.details.contains(2));
    EXPECT_TRUE(s.servers_loaded_at && s.server_loaded_at.contains(1));
    EXPECT_EQ(s.note, "earlier");  // a successful reload writes no notice
  }
}

TEST_F(VoiceJobsTest, AFailedListKeepsTheOldListAndOpenServerWhileInvitesAreStillReplaced) {
  serve_servers({server(1, "Alpha"), server(2, "Beta")});
  serve_invites({});
  serve_details(2, "Beta", "member");
  edit([](VoiceState& s) { s.open = 2; });
  voice::reload_voice_servers(engine_);
  ASSERT_EQ(state().open, 2);

  // The list fails while the invites still answer. The old list and open server stay, the invites
  // are replaced, and the notice joins the list prefix to the text for the code. servers_failed
  // stays set until a later list succeeds, as the end of this test checks.
  serve_error("GET", "/v1/voice/servers", 500, "internal");
  serve_invites({{{"id", 5}, {"server", {{"id", 3}}}}});
  voice::reload_voice_servers(engine_);

  const VoiceState s = state();
  EXPECT_EQ(ids(s.servers), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s.open, 2);
  EXPECT_EQ(s.invites->size(), 1u);
  EXPECT_EQ(s.note, "Your servers can’t be shown right now. That didn’t work (internal).");
  EXPECT_TRUE(s.note_error);
  EXPECT_TRUE(s.servers_failed);

  serve_servers({server(1, "Alpha")});
  voice::reload_voice_servers(engine_);
  EXPECT_FALSE(state().servers_failed);
}

TEST_F(VoiceJobsTest, TheOpenServerFollowsTheNewList) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> open;
    std::vector<json::Value> listed;
    std::optional<std::int64_t> expected;
    bool details_loaded;
  };
  // A server that is listed but banned still becomes the open one, but its details are never
  // requested. An empty list leaves nothing open.
  const std::vector<Case> cases = {
      {"still listed", 2, {server(1, "Alpha"), server(2, "Beta")}, 2, true},
      {"gone: the first", 3, {server(1, "Alpha"), server(2, "Beta")}, 1, true},
      {"none open: the first", std::nullopt, {server(1, "Alpha")}, 1, true},
      {"an empty list: none", 1, {}, std::nullopt, false},
      {"banned: no details", std::nullopt, {server(1, "Alpha", "member", true)}, 1, false},
  };
  serve_invites({});
  serve_details(1, "Alpha", "member");
  serve_details(2, "Beta", "member");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit([&](VoiceState& s) { s = VoiceState{.open = c.open, .owner_account = kMe}; });
    serve_servers(c.listed);
    const std::size_t before = service_.requests().size();
    voice::reload_voice_servers(engine_);
    const VoiceState s = state();
    EXPECT_EQ(s.open, c.expected);
    EXPECT_EQ(!s.details.empty(), c.details_loaded);
    // When details load, a reload makes three requests (list, invites, details); otherwise it
    // makes two. The member role means no bans request is added.
    EXPECT_EQ(service_.requests().size() - before, c.details_loaded ? 3u : 2u);
  }
}

TEST_F(VoiceJobsTest, AServerThatCantBeShownIsReportedOrLeftWhenItIsNoLongerListed) {
  struct Case {
    std::string name;
    int status;
    std::string code;
    std::vector<json::Value> listed_after;
    std::optional<std::int64_t> open_after;
    bool details_kept;
    std::string note;
    std::size_t list_loads;
  };
  // For 403 or 404 on a server no longer listed, the job reloads the list once, opens server 2,
  // drops server 1's details and writes no notice. If server 1 is still listed it stays open with
  // its details, and the list is loaded only once. A voice ban or any other error writes a notice
  // and loads no list.
  const std::vector<Case> cases = {
      {"403: removed", 403, "not_member", {server(2, "Beta")}, 2, false, "", 1},
      {"404: gone", 404, "not_found", {server(2, "Beta")}, 2, false, "", 1},
      // Still listed though it refuses its details: one list load, no endless round.
      {"403 while listed", 403, "not_member", {server(1, "Alpha"), server(2, "Beta")}, 1, true, "", 1},
      {"voice ban", 403, "voice_banned", {}, 1, true, "You’re banned from this server’s voice and text.", 0},
      {"other", 500, "internal", {}, 1, true, "The server can’t be shown right now. That didn’t work (internal).", 0},
  };
  serve_invites({});
  serve_details(2, "Beta", "member");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit([&](VoiceState& s) {
      s = VoiceState{.open = 1, .owner_account = kMe};
      // Both servers get details, so the checks can tell that server 1's were dropped while server
      // 2's remain.
      s.details[1] = std::make_shared<const squadcomm::ServerDetails>();
      s.details[2] = std::make_shared<const squadcomm::ServerDetails>();
    });
    serve_servers(c.listed_after);
    serve_error("GET", "/v1/voice/servers/1", c.status, c.code);
    const std::size_t lists = requests_to("/v1/voice/servers");
    const std::size_t loads = requests_to("/v1/voice/servers/1");

    voice::reload_voice_server(engine_, 1);

    const VoiceState s = state();
    EXPECT_EQ(s.open, c.open_after);
    EXPECT_EQ(s.details.contains(1), c.details_kept);
    EXPECT_EQ(s.note, c.note);
    EXPECT_EQ(s.note_error, !c.note.empty());
    EXPECT_EQ(requests_to("/v1/voice/servers") - lists, c.list_loads);
    EXPECT_EQ(requests_to("/v1/voice/servers/1") - loads, 1u);
    // A failed details load never records a load time for the server.
    EXPECT_FALSE(s.server_loaded_at.contains(1));
    // A refusal for one server does not end the session.
    EXPECT_TRUE(engine_->state.read().account.has_value());
  }
}

// An answer that comes back after the voice data went to another account is not stored there.
TEST_F(VoiceJobsTest, AnAnswerForTheAccountBeforeASwitchIsDropped) {
  serve_invites({});
  // The handler hands the voice data to account 8 before answering, so the list meant for account
  // 7 must not be stored. servers, open and the load time all stay empty.
  service_.on("GET", "/v1/voice/servers", [&](const FakeRequest&, httplib::Response& res) {
    edit([](VoiceState& s) { s = VoiceState{.owner_account = 8}; });  // the pump's reset for account 8
    res.set_content(R"({"servers":[{"id":1,"name":"Alpha"}]})", "application/json");
  });
  voice::reload_voice_servers(engine_);
  VoiceState s = state();
  EXPECT_EQ(s.owner_account, 8);
  EXPECT_FALSE(s.servers);
  EXPECT_FALSE(s.open);
  EXPECT_FALSE(s.servers_loaded_at);

  // The same applies to a changing job. After the switch to account 9 the invite writes no notice,
  // busy is not set, and the follow-up details reload never starts.
  service_.on("POST", "/v1/voice/servers/1/invites", [&](const FakeRequest&, httplib::Response& res) {
    edit([](VoiceState& v) { v = VoiceState{.owner_account = 9}; });
    res.set_content("{}", "application/json");
  });
  voice::invite_player_job(engine_, 1, "Mira");
  s = state();
  EXPECT_EQ(s.note, "");
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(requests_to("/v1/voice/servers/1"), 0u);
}

// ---- The changing jobs ----------------------------------------------------------------------

// Every changing job: its call, its body, `busy` while the call runs, its notice and its
// follow-up reload; then the same job failing: the error's text, no follow-up.
TEST_F(VoiceJobsTest, ChangingJobsShowBusyTheirNoticeAndReloadOnlyOnSuccess) {
  using Job = std::function<void(const std::shared_ptr<Engine>&)>;
  struct Case {
    std::string name;
    Job run;
    std::string method;
    std::string path;
    std::optional<json::Value> body;
    std::string notice;
    // A job with an empty follow_up is one whose success triggers no reload at all.
    std::string follow_up;  // the path reloaded after success; "" for none
  };
  // The relay move names the country from s.relays, Germany for fra, and falls back to the bare id
  // for osl. The ban names Ava from the loaded details, and a uid missing from them gets a general
  // text. Text channel names are lowercased and joined with hyphens ("  Team  Talk " becomes
  // team-talk). Voice channel names are only trimmed with inner runs of spaces collapsed. The
  // invite name is trimmed.
  const std::vector<Case> cases = {
      {"move to a relay", [](auto& e) { voice::set_server_relay_job(e, 1, "fra"); }, "PATCH", "/v1/voice/servers/1",
       json::Value{{"relay", "fra"}}, "The server moved to Germany (fra)", "/v1/voice/servers"},
      {"move to an unknown relay", [](auto& e) { voice::set_server_relay_job(e, 1, "osl"); }, "PATCH",
       "/v1/voice/servers/1", json::Value{{"relay", "osl"}}, "The server moved to osl", "/v1/voice/servers"},
      {"decline", [](auto& e) { voice::answer_invite_job(e, 5, false); }, "POST", "/v1/voice/invites/5/decline",
       json::Value::object(), "Invite declined", "/v1/voice/servers"},
      {"invite", [](auto& e) { voice::invite_player_job(e, 1, "  Mira \t"); }, "POST", "/v1/voice/servers/1/invites",
       json::Value{{"name", "Mira"}}, "Mira is invited", "/v1/voice/servers/1"},
      {"withdraw", [](auto& e) { voice::withdraw_invite_job(e, 1, 5); }, "DELETE", "/v1/voice/invites/5", std::nullopt,
       "Invite withdrawn", "/v1/voice/servers/1"},
      {"leave", [](auto& e) { voice::leave_server_job(e, 1); }, "DELETE", "/v1/voice/servers/1/members/7", std::nullopt,
       "You left the server", "/v1/voice/servers"},
      {"remove a guest", [](auto& e) { voice::remove_guest_job(e, 1, 9); }, "DELETE", "/v1/voice/servers/1/members/9",
       std::nullopt, "Guest removed", "/v1/voice/servers/1"},
      {"ban", [](auto& e) { voice::ban_member_job(e, 1, 9); }, "POST", "/v1/voice/servers/1/bans",
       json::Value{{"user_id", 9}}, "Ava is banned from this server", "/v1/voice/servers/1"},
      {"ban a stranger", [](auto& e) { voice::ban_member_job(e, 1, 10); }, "POST", "/v1/voice/servers/1/bans",
       json::Value{{"user_id", 10}}, "That player is banned from this server", "/v1/voice/servers/1"},
      {"lift a ban", [](auto& e) { voice::lift_ban_job(e, 1, 9); }, "DELETE", "/v1/voice/servers/1/bans/9",
       std::nullopt, "Ban lifted", "/v1/voice/servers/1"},
      {"add a text channel", [](auto& e) { voice::create_channel_job(e, 1, "  Team  Talk ", true); }, "POST",
       "/v1/voice/servers/1/channels", json::Value{{"name", "team-talk"}, {"kind", "text"}}, "Channel team-talk added",
       "/v1/voice/servers/1"},
      {"add a voice channel", [](auto& e) { voice::create_channel_job(e, 1, " Team   Talk", false); }, "POST",
       "/v1/voice/servers/1/channels", json::Value{{"name", "Team Talk"}, {"kind", "voice"}}, "Channel Team Talk added",
       "/v1/voice/servers/1"},
      {"rename a channel", [](auto& e) { voice::rename_channel_job(e, 1, 30, true, "Chat Room"); }, "PATCH",
       "/v1/voice/channels/30", json::Value{{"name", "chat-room"}}, "Channel renamed", "/v1/voice/servers/1"},
      {"delete a channel", [](auto& e) { voice::delete_channel_job(e, 1, 30); }, "DELETE", "/v1/voice/channels/30",
       std::nullopt, "Channel deleted", "/v1/voice/servers/1"},
      {"delete a message", [](auto& e) { voice::delete_message_job(e, 30, 40); }, "DELETE", "/v1/voice/messages/40",
       std::nullopt, "Message deleted", ""},
      {"report", [](auto& e) { voice::report_job(e, 40, ""); }, "POST", "/v1/voice/messages/40/report",
       json::Value::object(), "Reported. Staff will look at it.", ""},
  };
  serve_servers({server(1, "Alpha", "owner")});
  serve_invites({});
  serve_details(1, "Alpha", "owner", {member(kMe, "Me", "owner"), member(9, "Ava")});
  service_.answer_json("GET", "/v1/voice/servers/1/bans", 200, {{"bans", json::Value::array()}});
  // The relay list is put into the state before each run, because a reload may replace the state
  // that holds it.
  auto relays = std::make_shared<const voice::RelayList>(
      voice::RelayList{{.id = "fra", .country = "Germany"}, {.id = "ams", .country = "Netherlands"}});
  for (const Case& c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(c.name + (fails ? ", failing" : ""));
      // Reloading first restores details that name Ava, whatever the previous job changed.
      voice::reload_voice_servers(engine_);  // the details that name Ava
      edit([&](VoiceState& s) {
        s.relays = relays;
        s.note.clear();
      });
      std::atomic<bool> busy_seen{false};
      // The handler records busy while the call is open. The failing answer is always 403
      // not_captain, so every job should show the same owner-and-captains text.
      service_.on(c.method, c.path, [&](const FakeRequest&, httplib::Response& res) {
        busy_seen = state().busy;
        res.status = fails ? 403 : 200;
        res.set_content(fails ? R"({"error":"not_captain"})" : R"({"server":{"id":1,"name":"Alpha","relay":"fra"}})",
                        "application/json");
      });
      // Requests are filtered by method, because a path such as /v1/voice/servers/1 also receives
      // the GET of a details reload.
      const auto calls_to = [&] {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : service_.requests_to(c.path)) {
          if (r.method == c.method) out.push_back(r);
        }
        return out;
      };
      // Counting beforehand makes sent[calls] the call made by this run.
      const std::size_t calls = calls_to().size();
      const std::size_t reloads = c.follow_up.empty() ? 0 : requests_to(c.follow_up);

      c.run(engine_);

      const auto sent = calls_to();
      ASSERT_EQ(sent.size() - calls, 1u);
      const RecordedRequest& call = sent[calls];
      if (c.body) {
        EXPECT_EQ(json::Value::parse(call.body), *c.body);
      }
      EXPECT_TRUE(busy_seen);
      const VoiceState s = state();
      EXPECT_FALSE(s.busy);
      EXPECT_EQ(s.note, fails ? "Only the owner and captains can do that." : c.notice);
      EXPECT_EQ(s.note_error, fails);
      // The follow-up count is skipped when the call and the reload share a path, since the call
      // itself would be counted as a reload.
      if (!c.follow_up.empty() && c.path != c.follow_up) {
        EXPECT_EQ(requests_to(c.follow_up) - reloads, fails ? 0u : 1u);
      }
    }
  }
}

// An accepted invite opens its server once the list is reloaded; one no longer listed among the
// invites is still answered, but opens nothing.
TEST_F(VoiceJobsTest, AnAcceptedInviteOpensItsServerOnlyWhenItWasListed) {
  struct Case {
    std::string name;
    std::int64_t invite;
    bool accept;
    std::optional<std::int64_t> open;
  };
  const std::vector<Case> cases = {
      {"accepted", 5, true, 3},
      {"declined", 5, false, 1},
      {"accepted, not listed", 6, true, 1},
  };
  // Server 3 is in the list, so an accepted invite for it has a server to open.
  serve_servers({server(1, "Alpha"), server(3, "Gamma")});
  serve_details(1, "Alpha", "member");
  serve_details(3, "Gamma", "member");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit([](VoiceState& s) { s = VoiceState{.owner_account = kMe}; });
    // Invite 5 for server 3 is listed by the reload. The invites answer is then emptied, so the
    // reload after answering finds none.
    serve_invites({{{"id", 5}, {"server", {{"id", 3}, {"name", "Gamma"}}}}});
    voice::reload_voice_servers(engine_);
    serve_invites({});
    const std::string answer = c.accept ? "/accept" : "/decline";
    service_.answer_json("POST", "/v1/voice/invites/" + std::to_string(c.invite) + answer, 200, json::Value::object());
    const std::size_t answers = requests_to("/v1/voice/invites/" + std::to_string(c.invite) + answer);

    voice::answer_invite_job(engine_, c.invite, c.accept);
    // Waits for any work the job started on the workers before the state is read.
    join_workers();

    EXPECT_EQ(requests_to("/v1/voice/invites/" + std::to_string(c.invite) + answer) - answers, 1u);
    // Accepting 5 opens server 3. Declining leaves the first server, 1, open. Accepting 6, which
    // was never listed, still posts its answer but opens nothing.
    EXPECT_EQ(state().open, c.open);
    EXPECT_TRUE(state().invites->empty());
  }
}

// Blank input never reaches the service. A blank invite name is dropped silently, blank channel
// names write an error notice, and a blank message adds no thread.
TEST_F(VoiceJobsTest, BlankNamesAndTextsSendNothing) {
  voice::invite_player_job(engine_, 1, " \t ");
  EXPECT_EQ(state().note, "");
  for (const bool text : {true, false}) {
    edit([](VoiceState& s) { s.note.clear(); });
    voice::create_channel_job(engine_, 1, "   ", text);
    EXPECT_EQ(state().note, "Give the channel a name.");
    EXPECT_TRUE(state().note_error);
    edit([](VoiceState& s) { s.note.clear(); });
    voice::rename_channel_job(engine_, 1, 30, text, "\u3000\n");
    EXPECT_EQ(state().note, "Give the channel a name.");
  }
  edit([](VoiceState& s) { s.note.clear(); });
  voice::send_text_message_job(engine_, 1, 30, " \n\t ");
  EXPECT_EQ(state().note, "");
  EXPECT_FALSE(state().threads.contains(30));
  // Not one request was recorded across all the blank inputs.
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_FALSE(state().busy);
}

TEST_F(VoiceJobsTest, SignedOutJobsSendNothingAndAskToSignInAgain) {
  engine_->state.with([](EngineState& s) { s.account.reset(); });
  voice::leave_server_job(engine_, 1);  // the own id is 0 then; the transport refuses first
  EXPECT_EQ(state().note, "Sign in again.");
  EXPECT_TRUE(state().note_error);
  // The relay and server jobs put their own prefix in front of the same sign-in text.
  voice::load_relays(engine_, true);
  EXPECT_EQ(state().note, "The relay list can’t be shown right now. Sign in again.");
  voice::reload_voice_servers(engine_);
  EXPECT_EQ(state().note, "Your servers can’t be shown right now. Sign in again.");
  // Every job was stopped before sending, with no account present.
  EXPECT_TRUE(service_.requests().empty());
}

// A change refused twice with 401 ends the launcher's session; the notice says to sign in.
TEST_F(VoiceJobsTest, ATwiceRefusedTokenEndsTheSession) {
  // The refresh succeeds, but the bans call answers 401 both times. The job retries once with the
  // new token, making two requests, then drops the account.
  service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(kMe, "access-two", "refresh-two"));
  serve_error("DELETE", "/v1/voice/servers/1/bans/9", 401, "session_expired");
  voice::lift_ban_job(engine_, 1, 9);
  EXPECT_EQ(requests_to("/v1/voice/servers/1/bans/9"), 2u);
  EXPECT_EQ(state().note, "Sign in again.");
  EXPECT_FALSE(engine_->state.read().account);
}

// ---- Relays ---------------------------------------------------------------------------------

TEST_F(VoiceJobsTest, RelaysAreLoadedAndProbedAtMostEveryFiveMinutesUnlessForced) {
  // A relay whose probe address answers nothing: it is listed, with no time.
  service_.answer_json("GET", "/v1/voice/relays", 200,
                       {{"relays", {{{"id", "fra"}, {"country", "Germany"}, {"url", "wss://127.0.0.1:1"}}}}});
  // Port 1 on the loopback address gives the probe nothing to measure, so the relay is listed with
  // no ping time and pinging ends cleared.
  voice::load_relays(engine_, false);
  VoiceState s = state();
  ASSERT_EQ(s.relays->size(), 1u);
  EXPECT_EQ(*s.pings, (voice::PingMap{{"fra", std::nullopt}}));
  EXPECT_FALSE(s.pinging);

  // An immediate second load is throttled. The load after 1 ms more goes through, and a forced
  // load always does.
  voice::load_relays(engine_, false);
  clock_.advance(300s);
  voice::load_relays(engine_, false);  // exactly 300 s: not yet
  EXPECT_EQ(requests_to("/v1/voice/relays"), 1u);
  clock_.advance(1ms);
  voice::load_relays(engine_, false);
  EXPECT_EQ(requests_to("/v1/voice/relays"), 2u);
  voice::load_relays(engine_, true);
  EXPECT_EQ(requests_to("/v1/voice/relays"), 3u);

  edit([](VoiceState& v) { v.pinging = true; });  // a probe runs: even a forced load waits for it
  voice::load_relays(engine_, true);
  EXPECT_EQ(requests_to("/v1/voice/relays"), 3u);
  edit([](VoiceState& v) { v.pinging = false; });

  // An empty relay list also empties the pings.
  service_.answer_json("GET", "/v1/voice/relays", 200, {{"relays", json::Value::array()}});
  voice::load_relays(engine_, true);
  s = state();
  EXPECT_TRUE(s.relays->empty());
  EXPECT_TRUE(s.pings->empty());

  // A 503 with no_relay joins the relay prefix to that code's text and still clears pinging.
  serve_error("GET", "/v1/voice/relays", 503, "no_relay");
  voice::load_relays(engine_, true);
  s = state();
  EXPECT_EQ(s.note, "The relay list can’t be shown right now. No voice relay is online right now.");
  EXPECT_TRUE(s.note_error);
  EXPECT_FALSE(s.pinging);
}

TEST_F(VoiceJobsTest, AJobStartedOnTheTaskRunnerRunsThere) {
  serve_servers({});
  serve_invites({});
  const std::size_t started = tasks_->started();
  // The job passed to start_voice_job runs as one task on the runner; join_workers then waits for
  // it before the state is read.
  voice::start_voice_job(engine_, [](const std::shared_ptr<Engine>& e) { voice::reload_voice_servers(e); });
  join_workers();
  EXPECT_EQ(tasks_->started() - started, 1u);
  EXPECT_TRUE(state().servers);
}

// ---- What the relays are told ---------------------------------------------------------------

TEST_F(RelayJobsTest, AMoveTellsTheRelayMovedAndRemovalsAndBansKick) {
  serve_servers({server(kServer, "Squad", "owner")});
  serve_invites({});
  // Guest Ava, uid 9, is listed so that her removal can be checked for its kick.
  serve_details(kServer, "Squad", "owner", {member(9, "Ava", "guest")});
  service_.answer_json("GET", "/v1/voice/servers/77/bans", 200, {{"bans", json::Value::array()}});
  service_.answer_json("PATCH", "/v1/voice/servers/77", 200, {{"server", server(kServer, "Squad", "owner")}});
  service_.answer_json("DELETE", "/v1/voice/servers/77/members/9", 200, json::Value::object());
  service_.answer_json("POST", "/v1/voice/servers/77/bans", 200, json::Value::object());

  // A move makes the relay receive "moved". Removing guest 9 kicks uid 9, and banning uid 10, who
  // is not listed, still kicks 10.
  voice::set_server_relay_job(engine_, kServer, "ams");
  EXPECT_TRUE(relay_.wait_for_text(kMe, R"({"t":"moved"})"));
  voice::remove_guest_job(engine_, kServer, 9);
  EXPECT_TRUE(relay_.wait_for_text(kMe, R"({"t":"kick","uid":9})"));
  voice::ban_member_job(engine_, kServer, 10);
  EXPECT_TRUE(relay_.wait_for_text(kMe, R"({"t":"kick","uid":10})"));
}

TEST_F(RelayJobsTest, LeavingAServerClosesItsLinkAndDropsItsDetails) {
  serve_servers({server(1, "Other")});
  serve_invites({});
  serve_details(1, "Other", "member");
  service_.answer_json("DELETE", "/v1/voice/servers/77/members/7", 200, json::Value::object());
  // Server 77 is made open with details, so leaving it must close its link, open the only server
  // still listed (1) and drop 77's details.
  edit([](VoiceState& s) {
    s.open = kServer;
    s.details[kServer] = std::make_shared<const squadcomm::ServerDetails>();
  });
  voice::leave_server_job(engine_, kServer);
  EXPECT_TRUE(rig_->wait_link_ended(kServer));
  const VoiceState s = state();
  EXPECT_EQ(s.open, 1);
  EXPECT_FALSE(s.details.contains(kServer));
  EXPECT_TRUE(s.details.contains(1));
  EXPECT_EQ(s.note, "You left the server");
}

TEST_F(RelayJobsTest, AFailedChangeTellsTheRelayNothing) {
  // The team_member code has its own text for a refused removal.
  serve_error("DELETE", "/v1/voice/servers/77/members/9", 403, "team_member");
  voice::remove_guest_job(engine_, kServer, 9);
  EXPECT_EQ(state().note, "Team members come and go with the team; only guests can be removed.");
  // A later text arrives on the same link after anything sent before it.
  squadcomm::send_to_link(rig_->client, kServer,
                          squadcomm::link_msg::Send{squadcomm::relay_out::Text{.channel = 1, .id = 1}});
  // Messages on the link arrive in order. Once this marker has arrived, any kick sent before it
  // would already be among the texts, so finding none shows that no kick was sent.
  ASSERT_TRUE(relay_.wait_for_text(kMe, R"("t":"text")"));
  for (const std::string& text : relay_.texts_from(kMe)) {
    EXPECT_EQ(text.find("kick"), std::string::npos) << text;
  }
}

}  // namespace jobs_test
}  // namespace vantor::test
