/*
 * Checks the voice API calls against `RecordingApi`, a transport that logs each request and hands
 * back a preset answer. One table checks each call's method, path and JSON body, then what an
 * empty answer gives and that a transport error is returned unchanged with no retry. Further tests
 * check how answers are read into values or errors, and how `display_text` words an error.
 */
#include "squadcomm/voice_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "squadcomm/print.h"

namespace squadcomm {
namespace voice_api_test {

using vantor::json::Value;

// Records each request and gives the answer it was handed.
class RecordingApi : public VoiceApi {
 public:
  // Compared with the defaulted `==`, so method, path and body must all match; an absent body
  // differs from an empty object.
  struct Request {
    std::string method;
    std::string path;
    std::optional<Value> body;
    bool operator==(const Request&) const = default;
  };

  // Logs the request first, so a call that fails is still recorded, then returns a copy of the
  // same preset answer each time.
  std::expected<Value, VoiceApiError> request(std::string_view method, std::string_view path,
                                              std::optional<Value> body) override {
    requests.push_back({std::string(method), std::string(path), std::move(body)});
    return answer;
  }

  std::vector<Request> requests;
  // JSON null by default, the value an empty 2xx answer stands for.
  std::expected<Value, VoiceApiError> answer = Value(nullptr);
};

using Error = std::optional<VoiceApiError>;
using Call = std::function<Error(const Api&)>;  // the call's error, nothing when it succeeded

// Wraps any call returning an expected-like result into a `Call` that keeps only the error, so
// calls with different success types fit in one table.
template <class F>
Call call(F f) {
  return [f](const Api& api) -> Error {
    auto result = f(api);
    if (result) return std::nullopt;
    return result.error();
  };
}

// The errors `send_message` and `fetch_voice_token` give when the answer lacks what they need.
const VoiceApiError kBadAnswer{.text = "bad_answer"};
const VoiceApiError kBadToken{.text = "bad_token_answer"};

// Every call against a recording transport: the request it sends, what an empty 2xx answer
// (JSON null) gives, and that a transport error comes back unchanged.
TEST(VoiceApiCalls, SendTheirRequestAndPassTheTransportsErrorsOnUnchanged) {
  struct Case {
    const char* name;
    Call call;
    RecordingApi::Request expected;
    // Only `send_message` and `fetch_voice_token` fail on an empty answer; every other call treats
    // it as success. Bodies show what is trimmed: report notes and invite names are trimmed,
    // including the no-break space and line feed, while relay and message text go out as given. A
    // blank note sends an empty object, and a blank invite name still sends an empty "name".
    // Negative ids appear in paths as "-3".
    Error on_empty_answer;
  } cases[] = {
      {"list_servers", call([](const Api& a) { return list_servers(a); }), {"GET", "/v1/voice/servers", {}}, {}},
      {"list_invites", call([](const Api& a) { return list_invites(a); }), {"GET", "/v1/voice/invites", {}}, {}},
      {"get_server", call([](const Api& a) { return get_server(a, 12); }), {"GET", "/v1/voice/servers/12", {}}, {}},
      {"list_bans", call([](const Api& a) { return list_bans(a, -3); }), {"GET", "/v1/voice/servers/-3/bans", {}}, {}},
      {"list_relays",
       call([](const Api& a) { return list_relays(a, PlainLoopback::Refused); }),
       {"GET", "/v1/voice/relays", {}},
       {}},
      {"list_messages newest",
       call([](const Api& a) { return list_messages(a, 40, std::nullopt); }),
       {"GET", "/v1/voice/channels/40/messages", {}},
       {}},
      {"list_messages before",
       call([](const Api& a) { return list_messages(a, 40, 500); }),
       {"GET", "/v1/voice/channels/40/messages?before=500", {}},
       {}},
      {"patch_server",
       call([](const Api& a) { return patch_server(a, 12, " eu-1 "); }),
       {"PATCH", "/v1/voice/servers/12", Value{{"relay", " eu-1 "}}},
       {}},
      {"add_channel voice",
       call([](const Api& a) { return add_channel(a, 12, "Lobby", ChannelKind::Voice); }),
       {"POST", "/v1/voice/servers/12/channels", Value{{"kind", "voice"}, {"name", "Lobby"}}},
       {}},
      {"add_channel text",
       call([](const Api& a) { return add_channel(a, 12, "chat", ChannelKind::Text); }),
       {"POST", "/v1/voice/servers/12/channels", Value{{"kind", "text"}, {"name", "chat"}}},
       {}},
      {"rename_channel",
       call([](const Api& a) { return rename_channel(a, 40, "new"); }),
       {"PATCH", "/v1/voice/channels/40", Value{{"name", "new"}}},
       {}},
      {"delete_channel",
       call([](const Api& a) { return delete_channel(a, 40); }),
       {"DELETE", "/v1/voice/channels/40", {}},
       {}},
      {"send_message",
       call([](const Api& a) { return send_message(a, 40, " gg "); }),
       {"POST", "/v1/voice/channels/40/messages", Value{{"text", " gg "}}},
       kBadAnswer},
      {"delete_message",
       call([](const Api& a) { return delete_message(a, 77); }),
       {"DELETE", "/v1/voice/messages/77", {}},
       {}},
      {"report_message with a note",
       call([](const Api& a) { return report_message(a, 77, "\u00A0 spam \n"); }),
       {"POST", "/v1/voice/messages/77/report", Value{{"note", "spam"}}},
       {}},
      {"report_message blank note",
       call([](const Api& a) { return report_message(a, 77, "  "); }),
       {"POST", "/v1/voice/messages/77/report", Value::object()},
       {}},
      {"invite_member",
       call([](const Api& a) { return invite_member(a, 12, " Kim "); }),
       {"POST", "/v1/voice/servers/12/invites", Value{{"name", "Kim"}}},
       {}},
      {"invite_member blank",
       call([](const Api& a) { return invite_member(a, 12, " "); }),
       {"POST", "/v1/voice/servers/12/invites", Value{{"name", ""}}},
       {}},
      {"withdraw_invite",
       call([](const Api& a) { return withdraw_invite(a, 5); }),
       {"DELETE", "/v1/voice/invites/5", {}},
       {}},
      {"answer_invite accept",
       call([](const Api& a) { return answer_invite(a, 5, InviteAnswer::Accept); }),
       {"POST", "/v1/voice/invites/5/accept", Value::object()},
       {}},
      {"answer_invite decline",
       call([](const Api& a) { return answer_invite(a, 5, InviteAnswer::Decline); }),
       {"POST", "/v1/voice/invites/5/decline", Value::object()},
       {}},
      {"remove_member",
       call([](const Api& a) { return remove_member(a, 12, 9); }),
       {"DELETE", "/v1/voice/servers/12/members/9", {}},
       {}},
      {"ban_member",
       call([](const Api& a) { return ban_member(a, 12, 9); }),
       {"POST", "/v1/voice/servers/12/bans", Value{{"user_id", 9}}},
       {}},
      {"unban_member",
       call([](const Api& a) { return unban_member(a, 12, 9); }),
       {"DELETE", "/v1/voice/servers/12/bans/9", {}},
       {}},
      {"fetch_voice_token",
       call([](const Api& a) { return fetch_voice_token(a, 12); }),
       {"POST", "/v1/voice/servers/12/token", Value::object()},
       kBadToken},
  };
  // A refusal carrying an HTTP status, used as the transport's failure in every case.
  const VoiceApiError refused{.text = "forbidden", .status = 403};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder per case keeps each case's request count starting from zero.
    auto api = std::make_shared<RecordingApi>();
    EXPECT_EQ(c.call(api), c.on_empty_answer);
    ASSERT_EQ(api->requests.size(), 1u);
    const auto& sent = api->requests[0];
    EXPECT_EQ(sent, c.expected) << (sent.body ? sent.body->dump() : "no body");
    // Keys reach the wire in byte order, ids as JSON integers.
    if (c.expected.body && sent.body) {
      // Serializing the sent body compactly must give exactly the text of the expected body's
      // `dump()`.
      EXPECT_EQ(vantor::json::dump_compact(*sent.body), c.expected.body->dump());
    }

    // Once the transport fails, every call must return that same error, after exactly one more
    // request.
    api->answer = std::unexpected(refused);
    EXPECT_EQ(c.call(api), refused);
    EXPECT_EQ(api->requests.size(), 2u) << "never retried";
  }
}

// Reads answers into values. The two servers come back with id 1 first, not in answer order.
// `patch_server` reads the relay "EU-2" as "eu-2", and an answer with no "server" gives a default
// server rather than an error.
TEST(VoiceApiCalls, ReadTheirAnswers) {
  auto api = std::make_shared<RecordingApi>();
  auto answer = [&](std::string_view text) { api->answer = Value::parse(text); };

  answer(R"({"servers":[{"id":2,"name":"b"},{"id":1,"name":"A"}]})");
  const auto servers = list_servers(api);
  ASSERT_TRUE(servers.has_value());
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_EQ(servers->front().id, 1);

  answer(R"({"server":{"id":4,"relay":"EU-2"}})");
  EXPECT_EQ(patch_server(api, 4, "eu-2"), (VoiceServer{.id = 4, .relay = "eu-2"}));
  answer(R"({"ok":true})");
  EXPECT_EQ(patch_server(api, 4, "eu-2"), VoiceServer{}) << "a server with id 0, no error";

  answer(R"({"message":{"id":31,"channel_id":40,"text":"gg"}})");
  EXPECT_EQ(send_message(api, 40, "gg"), (VoiceMessage{.id = 31, .channel_id = 40, .text = "gg"}));
  // A message with id 0, a non-object message, no "message" key, or a top-level array each gives
  // `kBadAnswer`.
  for (const char* text : {R"({"message":{"id":0}})", R"({"message":[31]})", R"({"id":31})", "[]"}) {
    SCOPED_TRACE(text);
    answer(text);
    EXPECT_EQ(send_message(api, 40, "gg"), std::unexpected(kBadAnswer));
  }

  answer(R"({"token":"abc","url":"wss://r/voice","expires":9})");
  EXPECT_EQ(fetch_voice_token(api, 4), (VoiceToken{.token = "abc", .url = "wss://r/voice", .expires = 9}));
  // A token answer with an empty url is refused with `kBadToken`.
  answer(R"({"token":"abc","url":""})");
  EXPECT_EQ(fetch_voice_token(api, 4), std::unexpected(kBadToken));

  answer(R"({"messages":[{"id":1},{"id":2}],"more":true})");
  EXPECT_EQ(list_messages(api, 40, std::nullopt)->messages.size(), 2u);
  answer(R"({"bans":[{"user_id":3}]})");
  EXPECT_EQ(list_bans(api, 4)->size(), 1u);
  answer(R"({"relays":[{"id":"a","url":"ws://localhost:1"}]})");
  EXPECT_TRUE(list_relays(api, PlainLoopback::Refused)->empty());
  EXPECT_EQ(list_relays(api, PlainLoopback::Allowed)->size(), 1u);
  answer(R"({"invites":[{"id":3,"server":{"id":4}}]})");
  EXPECT_EQ(list_invites(api)->size(), 1u);
  answer(R"({"server":{"id":4},"members":[{"user_id":5}]})");
  EXPECT_EQ(get_server(api, 4)->members.size(), 1u);
}

// A known error code is shown with its status, while an unrecognised one is replaced by
// "[redacted]". Status 0 reads as no answer, and so does `kBadAnswer`, which sets no status.
TEST(VoiceApiError, DisplaysItsCodeAndStatusOrThatNothingAnswered) {
  EXPECT_EQ(display_text({.text = "not_member", .status = 403}), "not_member (403)");
  EXPECT_EQ(display_text({.text = "forbidden", .status = 403}), "[redacted] (403)");  // no code the launcher knows
  EXPECT_EQ(display_text({.text = "network", .status = 0}), "no answer from the API");
  EXPECT_EQ(display_text(kBadAnswer), "no answer from the API");
}

}  // namespace voice_api_test
}  // namespace squadcomm
