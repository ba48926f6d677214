#include "squadcomm/relay_link.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>
#include <thread>

#include "squadcomm/relay_messages.h"
#include "squadcomm/relay_print.h"
#include "support/test_relay.h"

namespace squadcomm {
namespace relay_link_test {

using namespace std::chrono_literals;
using vantor::test::TestRelay;
using Clock = std::chrono::steady_clock;

// A token with characters that percent-encoding changes, so that a leak shows in either form.
constexpr std::string_view kToken = "s3cr3t/t0ken value";

TlsConfigRef test_trust() {
  static const TlsConfigRef config = tls_config_with_roots(TestRelay::authority_pem());
  return config;
}

std::string with_token(const std::string& url) {
  return add_token_to_url(url, kToken);
}

void expect_no_token(const std::string& words) {
  EXPECT_EQ(words.find("s3cr3t"), std::string::npos) << words;
  EXPECT_EQ(words.find("127.0.0.1"), std::string::npos) << words;
}

// Reads until something other than `Nothing` and `Control` comes, for at most 5 s.
LinkRead next_message(RelayLink& link) {
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    LinkRead read = read_link_message(link);
    if (!std::holds_alternative<link_read::Nothing>(read) && !std::holds_alternative<link_read::Control>(read)) {
      return read;
    }
  }
  return link_read::Nothing{};
}

TEST(AddTokenToUrl, AppendsTheEncodedToken) {
  struct Case {
    const char* name;
    const char* url;
    const char* token;
    const char* expected;
  } cases[] = {
      {"no query", "wss://r.example/v", "abc", "wss://r.example/v?token=abc"},
      {"a query", "wss://r.example/v?a=1", "abc", "wss://r.example/v?a=1&token=abc"},
      {"already has one", "wss://r.example/v?token=old", "abc", "wss://r.example/v?token=old"},
      {"unreserved stay", "wss://r/", "A-z.0_9~", "wss://r/?token=A-z.0_9~"},
      {"others encoded", "wss://r/", "a b/c+%\xC3\xA9", "wss://r/?token=a%20b%2Fc%2B%25%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_token_to_url(c.url, c.token), c.expected) << c.name;
  }
}

TEST(RelayLink, CarriesTextBinaryAndPingsBothWays) {
  TestRelay relay;
  auto link = connect_relay(with_token(relay.url("/echo")), PlainLoopback::Refused, test_trust(), 5s);
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(relay.wait_for_targets(1));
  EXPECT_EQ(relay.targets().front(), "/echo?token=s3cr3t%2Ft0ken%20value");

  LinkCounters counters;
  const std::string state = encode_relay_message(relay_out::State{.mute = true});
  ASSERT_TRUE(send_link_message(*link, counters, state));
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Text{state}));

  const std::vector<std::uint8_t> bytes{0, 1, 2, 255};
  ASSERT_TRUE(send_binary_message(*link, counters, bytes));
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Binary{bytes}));

  const AudioPacket packet{.bytes = {9, 8, 7}, .captured_at = Clock::now(), .sequence = 513};
  ASSERT_EQ(send_audio_packet(*link, counters, packet, Clock::now()), true);
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Binary{encode_audio_frame(513, packet.bytes)}));
  EXPECT_EQ(counters, (LinkCounters{.sent = 1}));

  // A message of 64 KiB goes through whole; the relay answers our ping with a pong.
  const std::string big(kMaxMessageBytes, 'x');
  ASSERT_TRUE(send_link_message(*link, counters, big));
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Text{big}));
  ASSERT_TRUE(send_ping(*link, counters));
  bool control = false;
  for (const auto deadline = Clock::now() + 5s; !control && Clock::now() < deadline;) {
    control = std::holds_alternative<link_read::Control>(read_link_message(*link));
  }
  EXPECT_TRUE(control);
  close_link(*link);
}

TEST(RelayLink, ReportsARelayPingAsControlAndAnswersIt) {
  TestRelay relay;
  auto link = connect_relay(relay.url("/ping-first"), PlainLoopback::Refused, test_trust(), 5s);
  ASSERT_TRUE(link) << link.error();
  LinkRead read = link_read::Nothing{};
  for (const auto deadline = Clock::now() + 5s;
       std::holds_alternative<link_read::Nothing>(read) && Clock::now() < deadline;) {
    read = read_link_message(*link);
  }
  EXPECT_EQ(read, LinkRead(link_read::Control{}));
  // The link still works after answering.
  LinkCounters counters;
  ASSERT_TRUE(send_link_message(*link, counters, "after"));
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Text{"after"}));
}

// A link with nothing to do sleeps in one wait: only a message, the relay's end, a ring of its
// waker (from any thread, before or during the wait) or the deadline ends it.
TEST(RelayLink, RestsUntilAMessageAWakerOrTheDeadline) {
  TestRelay relay;
  auto link = connect_relay(relay.url("/echo"), PlainLoopback::Refused, test_trust(), 5s);
  ASSERT_TRUE(link) << link.error();
  const auto waited = [&](std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    wait_for_link(*link, start + limit);
    return Clock::now() - start;
  };
  EXPECT_EQ(take_link_message(*link), LinkRead(link_read::Nothing{}));
  EXPECT_GE(waited(60ms), 60ms) << "nothing happened: the wait lasts to its deadline";

  // Rung twice before the wait: one wait ends at once, and the next one rests again.
  const auto wake = link_waker(*link);
  wake();
  wake();
  EXPECT_LT(waited(30s), 10s);
  EXPECT_GE(waited(60ms), 60ms);
  std::thread other([&] { wake(); });
  EXPECT_LT(waited(30s), 10s);
  other.join();

  LinkCounters counters;
  ASSERT_TRUE(send_link_message(*link, counters, "back"));
  EXPECT_LT(waited(30s), 10s);
  LinkRead read = take_link_message(*link);
  for (const auto deadline = Clock::now() + 5s;
       std::holds_alternative<link_read::Nothing>(read) && Clock::now() < deadline;) {
    wait_for_link(*link, deadline);
    read = take_link_message(*link);
  }
  EXPECT_EQ(read, LinkRead(link_read::Text{"back"}));

  // A waker kept past the link's life does nothing.
  close_link(*link);
  link = std::unexpected(std::string("gone"));
  wake();
}

TEST(RelayLink, ChecksTheRelayByNameToo) {
  TestRelay relay;
  auto link = connect_relay("wss://localhost:" + std::to_string(relay.port()) + "/echo", PlainLoopback::Refused,
                            test_trust(), 5s);
  ASSERT_TRUE(link) << link.error();
  LinkCounters counters;
  ASSERT_TRUE(send_link_message(*link, counters, "by name"));
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Text{"by name"}));
}

TEST(RelayLink, PlainLoopbackRelayWhenAllowed) {
  TestRelay relay({.scheme = TestRelay::Scheme::Ws});
  EXPECT_EQ(connect_relay(relay.url("/echo"), PlainLoopback::Refused, test_trust(), 5s).error(),
            "plain ws:// is refused; only wss://");
  auto link = connect_relay(relay.url("/echo"), PlainLoopback::Allowed, test_trust(), 5s);
  ASSERT_TRUE(link) << link.error();
  LinkCounters counters;
  ASSERT_TRUE(send_link_message(*link, counters, "plain"));
  EXPECT_EQ(next_message(*link), LinkRead(link_read::Text{"plain"}));
}

TEST(RelayLink, CountsLateDroppedAndPendingWhileTheRelayStalls) {
  TestRelay relay;
  auto link = connect_relay(relay.url("/stall"), PlainLoopback::Refused, test_trust(), 5s);
  ASSERT_TRUE(link) << link.error();
  LinkCounters counters;

  // 40 ms old is still sent, 41 ms old is late.
  const auto now = Clock::now();
  const std::vector<std::uint8_t> opus(kMaxOpusBytes, 0x11);
  ASSERT_EQ(send_audio_packet(*link, counters, {.bytes = opus, .captured_at = now - 40ms}, now), true);
  ASSERT_EQ(send_audio_packet(*link, counters, {.bytes = opus, .captured_at = now - 41ms}, now), false);
  EXPECT_EQ(counters, (LinkCounters{.sent = 1, .late = 1}));

  // Fresh packets until the socket backs up: from then on they are dropped, not queued.
  const auto deadline = Clock::now() + 30s;
  while (counters.dropped < 3 && Clock::now() < deadline) {
    auto sent = send_audio_packet(*link, counters, {.bytes = opus, .captured_at = Clock::now()}, Clock::now());
    ASSERT_TRUE(sent) << sent.error();
  }
  EXPECT_EQ(counters.dropped, 3u);
  EXPECT_TRUE(counters.pending);
  EXPECT_GT(counters.sent, 1u);
  EXPECT_EQ(counters.late, 1u);
  // Still busy: nothing fails, the output waits.
  EXPECT_TRUE(write_pending(*link, counters));
  EXPECT_TRUE(counters.pending);

  // Texts queue behind it up to 256 KiB, then the queue is full.
  std::expected<void, std::string> queued;
  const std::string text(60000, 't');
  for (int i = 0; i < 8 && queued; ++i) {
    queued = send_link_message(*link, counters, text);
  }
  EXPECT_EQ(queued, std::unexpected(std::string("the send queue is full")));
}

TEST(RelayLink, ClosesAndEndingsInTheLinksWords) {
  TestRelay relay;
  struct Case {
    const char* path;
    const char* words;            // the log's; a prefix
    const char* shown = nullptr;  // the player's, where they differ from the log's
    // The relay resets TCP right after its close frame. The link reads only once the reset is
    // there, so its answer to the close meets the reset, and the close's words still decide.
    bool reset = false;
  } cases[] = {
      {"/close?code=4001&reason=kicked", "the relay closed the socket (code 4001: kicked)"},
      // A reason the launcher doesn't know may be anything the relay was sent: the player reads
      // it, the log doesn't.
      {"/close?code=4000&reason=Voice%20is%20closed%20for%20maintenance%20until%20noon",
       "the relay closed the socket (code 4000: [redacted])",
       "the relay closed the socket (code 4000: Voice is closed for maintenance until noon)"},
      {"/close?code=1000", "the relay closed the socket (code 1000)"},
      {"/close", "the relay closed the socket"},
      {.path = "/close-then-reset?code=4001&reason=kicked",
       .words = "the relay closed the socket (code 4001: kicked)",
       .reset = true},
      {.path = "/close-then-reset", .words = "the relay closed the socket", .reset = true},
      {"/drop", "connection failed ("},
  };
  std::size_t resets = 0;
  for (const auto& c : cases) {
    auto link = connect_relay(with_token(relay.url(c.path)), PlainLoopback::Refused, test_trust(), 5s);
    ASSERT_TRUE(link) << c.path << ": " << link.error();
    if (c.reset) {
      ASSERT_TRUE(relay.wait_for_path_resets(++resets)) << c.path;
    }
    const LinkRead read = next_message(*link);
    ASSERT_TRUE(std::holds_alternative<link_read::Ended>(read)) << c.path;
    const EndWords& ended = std::get<link_read::Ended>(read).words;
    const std::string words = end_words(ended, WordsFor::Log);
    if (std::string_view(c.path).starts_with("/close")) {
      EXPECT_EQ(words, c.words) << c.path;
      EXPECT_EQ(end_words(ended, WordsFor::Player), c.shown != nullptr ? c.shown : c.words) << c.path;
    } else {
      EXPECT_TRUE(words.starts_with(c.words)) << c.path << ": " << words;
      EXPECT_EQ(end_words(ended, WordsFor::Player), words) << c.path;
    }
    expect_no_token(end_words(ended, WordsFor::Player));
    // Once ended, the link stays ended and refuses to send.
    EXPECT_EQ(read_link_message(*link), LinkRead(link_read::Ended{"the socket closed"})) << c.path;
    LinkCounters counters;
    EXPECT_FALSE(send_link_message(*link, counters, "late")) << c.path;
  }
}

// A relay may keep TCP open after its close frame, or after a frame the link must refuse; the
// read ends at once all the same, with the close's or the failure's own words, and the link
// answers with its close frame and ends TCP itself.
TEST(RelayLink, ACloseOrAFailureEndsTheReadAtOnceWhileTheRelayHoldsTcp) {
  namespace ws_error = boost::beast::websocket;
  const auto words_of = [](ws_error::error e) { return ws_error::make_error_code(e).message(); };
  struct Case {
    const char* name;
    std::string raw;
    EndWords words;
    std::uint16_t answer;  // the code of the link's own close
  };
  const std::vector<Case> cases = {
      {"a close with code and reason", TestRelay::raw_frame({.opcode = 8, .payload = "\x0F\xA1kicked"}),
       RelayClose{.code = 4001, .reason = "kicked"}, 4001},
      {"a reserved bit", TestRelay::raw_frame({.payload = "hi", .rsv1 = true}),
       words_of(ws_error::error::bad_reserved_bits), 1002},
      {"a masked frame", TestRelay::raw_frame({.payload = "hi", .masked = true}),
       words_of(ws_error::error::bad_masked_frame), 1002},
      {"a text that isn't UTF-8", TestRelay::raw_frame({.payload = "\xC3\x28"}),
       words_of(ws_error::error::bad_frame_payload), 1007},
      {"a message over 64 KiB", TestRelay::raw_frame({.payload = std::string(70000, 'x')}),
       words_of(ws_error::error::message_too_big), 1009},
  };
  for (const auto scheme : {TestRelay::Scheme::Wss, TestRelay::Scheme::Ws}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scheme == TestRelay::Scheme::Wss ? " over TLS" : " over TCP"));
      TestRelay relay({.scheme = scheme});
      relay.add_member("tok", {.uid = 21, .name = "Cy"});
      auto link = connect_relay(relay.url("/voice?token=tok"), PlainLoopback::Allowed, test_trust(), 5s);
      ASSERT_TRUE(link) << link.error();
      ASSERT_TRUE(relay.wait_for_member(21));
      ASSERT_TRUE(std::holds_alternative<link_read::Text>(next_message(*link)));  // hello

      ASSERT_TRUE(relay.send_raw_and_hold(21, c.raw));
      LinkRead read = next_message(*link);
      while (std::holds_alternative<link_read::Text>(read)) {  // the presence that came before
        read = next_message(*link);
      }
      EXPECT_EQ(read, LinkRead(link_read::Ended{c.words}));
      close_link(*link);
      const auto goodbye = relay.wait_for_goodbye(21);
      ASSERT_TRUE(goodbye.has_value());
      EXPECT_EQ(goodbye->close_code, c.answer);
      EXPECT_TRUE(goodbye->ended_tcp);
    }
  }
}

TEST(RelayLink, RefusalsInTheLinksWords) {
  TestRelay relay;
  TestRelay other_name({.certificate = TestRelay::Certificate::OtherName});

  // A port where nothing listens, and one that accepts but never speaks TLS.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor closed(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto closed_port = closed.local_endpoint().port();
  closed.close();
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto silent_port = silent.local_endpoint().port();

  struct Case {
    const char* name;
    std::string url;
    TlsConfigRef tls;
    std::string words;  // a prefix
  } cases[] = {
      {"an upgrade answered 403", relay.url("/forbidden"), test_trust(), "the relay said 403"},
      {"an upgrade answered 404", relay.url("/nowhere"), test_trust(), "the relay said 404"},
      {"the production trust", relay.url("/echo"), voice_tls_config(), "secure connection failed ("},
      {"a certificate for another name", other_name.url("/echo"), test_trust(),
       "secure connection failed (certificate verify failed (IP address mismatch))"},
      {"another name, by name", "wss://localhost:" + std::to_string(other_name.port()) + "/echo", test_trust(),
       "secure connection failed (certificate verify failed (hostname mismatch))"},
      {"nothing listening", "wss://127.0.0.1:" + std::to_string(closed_port) + "/", test_trust(), "connection refused"},
      {"no TLS answer", "wss://127.0.0.1:" + std::to_string(silent_port) + "/", test_trust(), "timed out"},
      {"a bad address", "wss://127.0.0.1:0/", test_trust(), "odd port"},
  };
  for (const auto& c : cases) {
    auto link = connect_relay(with_token(c.url), PlainLoopback::Refused, c.tls, 1s);
    ASSERT_FALSE(link) << c.name;
    EXPECT_TRUE(link.error().starts_with(c.words)) << c.name << ": " << link.error();
    expect_no_token(link.error());
  }
}

// Whatever the system's OpenSSL configuration allows (here every suite, NULL ciphers included, at
// security level 0), the link speaks only forward-secret key exchange with authenticated
// encryption, to a relay with a key and a certificate chain of at least 112 bits of strength: the
// token in the upgrade never crosses a link that doesn't keep it secret.
TEST(RelayLink, OnlyForwardSecretAuthenticatedSuitesWhateverTheSystemAllows) {
  const vantor::test::PermissiveSystemTls permissive;
  // The relay, offered none of the suites it has, ends the handshake.
  constexpr const char* kNoSuite = "connection failed (sslv3 alert handshake failure)";
  const struct {
    const char* name;
    vantor::test::TlsOffer offer;
    const char* refusal;  // none: accepted
  } cases[] = {
      {"a NULL cipher", vantor::test::TlsOffer::NullCipher, kNoSuite},
      {"static RSA key exchange", vantor::test::TlsOffer::StaticRsa, kNoSuite},
      {"ECDHE with AES-GCM", vantor::test::TlsOffer::EcdheAead, nullptr},
      {"the usual TLS 1.3", vantor::test::TlsOffer::Usual, nullptr},
      {"an RSA 1024 key", vantor::test::TlsOffer::WeakRsaKey,
       "secure connection failed (certificate verify failed (EE certificate key too weak))"},
      {"a certificate signed with SHA-1", vantor::test::TlsOffer::Sha1Signed,
       "secure connection failed (certificate verify failed (CA signature digest algorithm too weak))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRelay relay({.tls = c.offer});
    // Made now, under the system configuration above.
    const TlsConfigRef trust = tls_config_with_roots(TestRelay::authority_pem());
    auto link = connect_relay(with_token(relay.url("/echo")), PlainLoopback::Refused, trust, 5s);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(link) << link.error();
      close_link(*link);
    } else {
      EXPECT_FALSE(link) << "accepted";
      if (!link) {
        EXPECT_EQ(link.error(), c.refusal);
      }
      EXPECT_TRUE(relay.targets().empty());
    }
  }
}

// A system that allows TLS 1.3 alone keeps its word: the floor raises a minimum, never lowers one.
TEST(RelayLink, AStricterSystemMinimumStays) {
  const vantor::test::SystemTls tls13_only(vantor::test::kTls13OnlySystemTls);
  const struct {
    const char* name;
    vantor::test::TlsOffer offer;
    bool accepted;
  } cases[] = {
      {"TLS 1.2", vantor::test::TlsOffer::EcdheAead, false},
      {"TLS 1.3", vantor::test::TlsOffer::Usual, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRelay relay({.tls = c.offer});
    const TlsConfigRef trust = tls_config_with_roots(TestRelay::authority_pem());
    auto link = connect_relay(with_token(relay.url("/echo")), PlainLoopback::Refused, trust, 5s);
    EXPECT_EQ(link.has_value(), c.accepted) << (link ? "accepted" : link.error());
    if (link) close_link(*link);
    if (!c.accepted) {
      EXPECT_TRUE(relay.targets().empty());
    }
  }
}

}  // namespace relay_link_test
}  // namespace squadcomm
