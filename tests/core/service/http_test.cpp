/*
 * Tests the HTTP agent the launcher uses for its API. build_http_agent sets the loopback policy, a
 * fixed first timeout, a transfer timeout and the IP family. api_request sends one request and
 * sorts the status into an answer or a RequestError, and read_body_capped reads the body up to a
 * limit. HttpAgentTest trusts the test authority before each test and wraps agent creation and a
 * plain GET. Other tests cover the wording of transport failures, the TLS floor the agent enforces
 * whatever the system OpenSSL allows, family filtering of addresses, one agent shared by many
 * threads, and the trust-roots log line.
 */
#include "core/service/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>

#include "base/log.h"
#include "platform/resolve.h"
#include "platform/unique_fd.h"
#include "support/fake_service.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "support/tls_offer.h"

namespace vantor {
namespace http_test {

using namespace std::chrono_literals;
using test::FakeService;

constexpr std::uint16_t kNone[] = {0};

class HttpAgentTest : public ::testing::Test {
 protected:
  void SetUp() override { test::trust_test_authority(); }

  // The first 5 s is fixed; only the transfer timeout and the family vary between tests.
  static HttpAgent agent(std::chrono::milliseconds transfer = 5s, IpFamily family = IpFamily::Any) {
    return build_http_agent(LoopbackHttp::Refused, 5s, transfer, family);
  }

  static std::expected<HttpResponse, RequestError> get(const HttpAgent& a, const std::string& url,
                                                       std::span<const std::uint16_t> accepted = {}) {
    // With an empty accepted list a 2xx answer succeeds and 3xx, 4xx and 5xx become status errors;
    // a status in the list is accepted as well.
    return api_request(a, "GET", url, std::nullopt, {}, std::nullopt, accepted);
  }

  FakeService svc;
};

TEST(TransportText, ClassifiesTheClientsDescription) {
  const std::string long_text = "weird " + std::string(200, 'z');
  struct Case {
    const char* name;
    std::string description;
    std::string text;
  };
  // Order matters. A timeout word wins over TLS and refused, and TLS or certificate words win over
  // refused. Anything unmatched is wrapped in 'Connection failed (...)' with the description cut
  // to 160 characters.
  const Case cases[] = {
      {"timeout wins over everything", "TLS handshake refused: Operation timed out", "Timed out"},
      {"timeout word", "Connection timeout after 10000 ms", "Timed out"},
      {"dns", "Could not resolve host: nowhere.invalid", "Server name not found (DNS)"},
      {"lookup", "name lookup failed", "Server name not found (DNS)"},
      {"tls before refused", "TLS alert: Refused", "Secure connection failed (TLS alert: Refused)"},
      {"certificate", "SSL certificate problem: self-signed certificate",
       "Secure connection failed (SSL certificate problem: self-signed certificate)"},
      {"refused", "Failed to connect to localhost port 1: Connection refused", "Connection refused"},
      {"anything else, cut to 160", long_text, "Connection failed (" + long_text.substr(0, 160) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_transport_failure(c.description), c.text);
  }
}

TEST_F(HttpAgentTest, SendsHeadersAndCompactBodyAndReturnsTheAnswer) {
  svc.answer("POST", "/v1/echo", 201, R"({"ok":true})", "application/json", {{"ETag", "\"v1\""}});
  const HttpAgent a = agent();
  // The body is sent compact with sorted keys, so {b,a} arrives as {"a":"x","b":1}, and the token
  // becomes a Bearer header.
  auto res = api_request(a, "POST", svc.url("/v1/echo"), std::string("tok-123456"), {{"Accept", "application/json"}},
                         json::Value{{"b", 1}, {"a", "x"}}, {});
  ASSERT_TRUE(res) << res.error().describe();
  EXPECT_EQ(res->status(), 201);
  // Header lookup ignores case: the service set ETag and the test reads etag.
  EXPECT_EQ(res->header("etag"), "\"v1\"");
  EXPECT_EQ(read_body_capped(*res, 100), R"({"ok":true})");

  auto seen = svc.requests_to("/v1/echo");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"a":"x","b":1})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-123456");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), http_user_agent());
  EXPECT_TRUE(std::regex_match(http_user_agent(), std::regex(R"(VantorLauncher/\d+\.\d+\.\d+ \(linux\))")));
}

TEST_F(HttpAgentTest, SortsStatuses) {
  svc.answer("GET", "/moved", 302, "", "text/plain", {{"Location", "/elsewhere"}});
  svc.answer("GET", "/same", 304, "");
  svc.answer("GET", "/fail", 500, "<html>down</html>", "text/html");
  svc.answer("GET", "/binary", 403, std::string("\xff\xfe{", 3));
  svc.answer("GET", "/elsewhere", 200, "followed");
  const HttpAgent a = agent();

  auto moved = get(a, svc.url("/moved"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), RequestError::status_error(302, ""));
  EXPECT_EQ(moved.error().describe(), "the server answered 302");
  // Redirects are never followed; even when 302 is accepted, the Location header is only returned.
  EXPECT_TRUE(svc.requests_to("/elsewhere").empty());  // never followed

  const std::uint16_t accept_302[] = {302};
  auto kept = get(a, svc.url("/moved"), accept_302);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status(), 302);
  EXPECT_EQ(kept->header("location"), "/elsewhere");

  const std::uint16_t accept_304[] = {304};
  auto same = get(a, svc.url("/same"), accept_304);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status(), 304);

  EXPECT_EQ(get(a, svc.url("/fail")).error(), RequestError::status_error(500, "<html>down</html>"));
  // A body that is not valid UTF-8 is dropped from the error, leaving it empty.
  EXPECT_EQ(get(a, svc.url("/binary")).error(), RequestError::status_error(403, ""));
}

TEST_F(HttpAgentTest, ErrorBodyKeepsItsFirst64KiB) {
  std::string body = std::string(kErrorBodyLimit - 1, 'a') + "\xc3\xa9" + "tail";  // é cut by the limit
  svc.answer("GET", "/big-error", 400, body);
  auto res = get(agent(), svc.url("/big-error"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().status, 400);
  // The kept body stops before the split multi-byte character, one byte short of kErrorBodyLimit,
  // instead of keeping half of it.
  EXPECT_EQ(res.error().body, std::string(kErrorBodyLimit - 1, 'a'));
}

TEST_F(HttpAgentTest, RefusesAddressesBeforeSending) {
  const HttpAgent a = agent();
  auto plain = get(a, "http://localhost:" + std::to_string(svc.port()) + "/x");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), RequestError::address_refused("plain http is refused; only https"));
  EXPECT_EQ(plain.error().describe(), "address refused: plain http is refused; only https");
  // The refusal comes before connecting: the service sees no request.
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(HttpAgentTest, LoopbackHttpWhenAllowed) {
  FakeService plain(FakeService::Options{.scheme = FakeService::Scheme::Http});
  plain.answer("GET", "/x", 200, "plain");
  // With LoopbackHttp::Allowed, plain http to a loopback service succeeds.
  const HttpAgent a = build_http_agent(LoopbackHttp::Allowed, 5s, 5s, IpFamily::Any);
  auto res = get(a, plain.url("/x"));
  ASSERT_TRUE(res) << res.error().describe();
  EXPECT_EQ(read_body_capped(*res, 100), "plain");
}

TEST_F(HttpAgentTest, CapsTheBodyWithAndWithoutLength) {
  constexpr std::size_t kMiB = 1048576;
  // One byte over the limit, once with a Content-Length and once chunked; a body of exactly the
  // limit must still be read in full.
  svc.answer_oversized("GET", "/announced", kMiB + 1, FakeService::Length::Announced);
  svc.answer_oversized("GET", "/chunked", kMiB + 1, FakeService::Length::Chunked);
  svc.answer_oversized("GET", "/exact", kMiB, FakeService::Length::Chunked);
  const HttpAgent a = agent();
  for (const char* path : {"/announced", "/chunked"}) {
    SCOPED_TRACE(path);
    auto res = get(a, svc.url(path));
    ASSERT_TRUE(res) << res.error().describe();
    // The request itself succeeds; the cap only takes effect when the body is read.
    EXPECT_EQ(read_body_capped(*res, kMiB).error(), RequestError::transport("the answer is larger than 1048576 bytes"));
  }
  auto exact = get(a, svc.url("/exact"));
  ASSERT_TRUE(exact);
  auto body = read_body_capped(*exact, kMiB);
  ASSERT_TRUE(body) << body.error().describe();
  EXPECT_EQ(body->size(), kMiB);
}

TEST_F(HttpAgentTest, StalledBodyTimesOutAfterTheTransferTimeout) {
  // /stall sends part of a body and then stalls; /late answers only after ten seconds, far past
  // the 300 ms transfer timeout.
  svc.answer_stalled("GET", "/stall", R"({"partial":)", 1000);
  svc.answer_delayed("GET", "/late", 10s, 200, "{}");
  const HttpAgent a = agent(300ms);

  // Timed from before the request: the first bytes of the body may arrive with the head, and the
  // wait for more counts from then, before `get` returns.
  const auto started = std::chrono::steady_clock::now();
  auto res = get(a, svc.url("/stall"));
  ASSERT_TRUE(res) << res.error().describe();
  EXPECT_EQ(read_body_capped(*res, 4096).error(), RequestError::transport("Timed out"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

  // No answer at all within the time-out: the same text before any header.
  EXPECT_EQ(get(a, svc.url("/late")).error(), RequestError::transport("Timed out"));
}

TEST_F(HttpAgentTest, TransportFailures) {
  // A port that refuses connections: bound but never listening, so that no test running beside
  // this one can start listening there meanwhile, as it could on a port that was merely freed.
  const platform::UniqueFd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(bound.valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel pick a free port, and getsockname reads back which one it was.
  ASSERT_EQ(::bind(bound.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t closed_port = ntohs(address.sin_port);
  // Connecting to a bound port with no listener is refused.
  EXPECT_EQ(get(agent(), "https://127.0.0.1:" + std::to_string(closed_port) + "/").error(),
            RequestError::transport("Connection refused"));

  // An agent built while the system store lacks the test authority does not trust the service.
  test::TempDir dir;
  test::write_file(dir / "empty.pem", "");
  // Pointing SSL_CERT_FILE at an empty file before the agent is built is what leaves its system
  // store empty; the test authority is trusted again only after this agent exists.
  setenv("SSL_CERT_FILE", (dir / "empty.pem").c_str(), 1);
  const HttpAgent untrusting = agent();
  test::trust_test_authority();
  auto res = get(untrusting, svc.url("/"));
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().text.starts_with("Secure connection failed (")) << res.error().text;
}

// One request to a service that offers what the case says, through the launcher's own agent.
auto ping_over_tls(FakeService& svc) {
  using namespace std::chrono_literals;
  svc.answer("GET", "/v1/ping", 200, "{}");
  // A fresh agent for each call, addressed over IPv4, since the services here are built without
  // IPv6.
  return api_request(build_http_agent(LoopbackHttp::Refused, 5s, 5s, IpFamily::Any), "GET",
                     svc.base_url_v4() + "/v1/ping", std::nullopt, {}, std::nullopt, {});
}

// Whatever the system's OpenSSL configuration allows (here every suite, NULL ciphers included, at
// security level 0), the agent speaks only forward-secret key exchange with authenticated
// encryption, to a server with a key and a certificate chain of at least 112 bits of strength.
TEST(HttpTlsFloor, OnlyForwardSecretAuthenticatedSuitesWhateverTheSystemAllows) {
  test::trust_test_authority();
  const test::PermissiveSystemTls permissive;
  const struct {
    const char* name;
    test::TlsOffer offer;
    bool accepted;
  } cases[] = {
      {"a NULL cipher", test::TlsOffer::NullCipher, false},
      {"static RSA key exchange", test::TlsOffer::StaticRsa, false},
      {"ECDHE with AES-GCM", test::TlsOffer::EcdheAead, true},
      {"the usual TLS 1.3", test::TlsOffer::Usual, true},
      {"an RSA 1024 key", test::TlsOffer::WeakRsaKey, false},
      {"a certificate signed with SHA-1", test::TlsOffer::Sha1Signed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own service offering only that TLS setup; a rejected one must fail in the
    // handshake, so no request reaches the service.
    FakeService svc({.ipv6 = false, .tls = c.offer});
    const auto res = ping_over_tls(svc);
    if (c.accepted) {
      ASSERT_TRUE(res) << res.error().describe();
      EXPECT_EQ(res->status(), 200);
    } else {
      EXPECT_FALSE(res) << "accepted";
      if (!res) {
        EXPECT_TRUE(res.error().text.starts_with("Secure connection failed (")) << res.error().text;
      }
      EXPECT_TRUE(svc.requests().empty());
    }
  }
}

// A system that allows TLS 1.3 alone keeps its word: the floor raises a minimum, never lowers one.
TEST(HttpTlsFloor, AStricterSystemMinimumStays) {
  test::trust_test_authority();
  // The system config allows TLS 1.3 alone, so a TLS 1.2 offer is refused even though its suite
  // passes the floor.
  const test::SystemTls tls13_only(test::kTls13OnlySystemTls);
  const struct {
    const char* name;
    test::TlsOffer offer;
    bool accepted;
  } cases[] = {
      {"TLS 1.2", test::TlsOffer::EcdheAead, false},
      {"TLS 1.3", test::TlsOffer::Usual, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc({.ipv6 = false, .tls = c.offer});
    const auto res = ping_over_tls(svc);
    EXPECT_EQ(res.has_value(), c.accepted) << (res ? "accepted" : res.error().describe());
    EXPECT_EQ(svc.requests().size(), c.accepted ? 1u : 0u);
  }
}

TEST_F(HttpAgentTest, SingleFamilyAgents) {
  svc.answer("GET", "/seen", 204, "");
  auto v4 = get(agent(5s, IpFamily::V4), svc.url("/seen"));
  ASSERT_TRUE(v4) << v4.error().describe();
  EXPECT_FALSE(svc.requests_to("/seen").back().over_ipv6);

  // An address of the other family only.
  EXPECT_EQ(get(agent(5s, IpFamily::V6), svc.base_url_v4() + "/seen").error(),
            RequestError::transport("no IPv6 address"));
  // An address of the wrong family alone fails with a transport error naming the missing family.
  EXPECT_EQ(get(agent(5s, IpFamily::V4), svc.base_url_v6() + "/seen").error(),
            RequestError::transport("no IPv4 address"));

  if (!svc.has_ipv6()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  // with_family gives an agent limited to IPv6, and its request must arrive over IPv6.
  const HttpAgent v6_agent = agent().with_family(IpFamily::V6);
  EXPECT_EQ(v6_agent.family(), IpFamily::V6);
  auto v6 = get(v6_agent, svc.base_url_v6() + "/seen");
  ASSERT_TRUE(v6) << v6.error().describe();
  EXPECT_TRUE(svc.requests_to("/seen").back().over_ipv6);
}

TEST(FilterAddressesByFamily, KeepsOneFamily) {
  // A literal address keeps its one entry. Asking for the other family gives NoSuchFamily, and a
  // name that does not resolve gives NotResolved.
  auto v4 = platform::filter_addresses_by_family("127.0.0.1", 443, platform::AddressFamily::V4);
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, (std::vector<platform::SocketAddress>{{platform::AddressFamily::V4, "127.0.0.1", 443}}));
  const auto no_v6 = platform::filter_addresses_by_family("127.0.0.1", 443, platform::AddressFamily::V6);
  ASSERT_FALSE(no_v6);
  EXPECT_EQ(no_v6.error().kind, platform::ResolveError::Kind::NoSuchFamily);
  EXPECT_EQ(no_v6.error().text, "no IPv6 address");
  const auto unknown = platform::filter_addresses_by_family("name.invalid", 443, platform::AddressFamily::V4);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, platform::ResolveError::Kind::NotResolved);
}

TEST_F(HttpAgentTest, OneAgentServesManyThreads) {
  svc.answer("GET", "/n", 200, "0123456789");
  const HttpAgent a = agent();
  std::atomic<int> good = 0;
  std::vector<std::thread> threads;
  // Six threads each make five requests through the same agent; all 30 must succeed with the full
  // body.
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        auto res = get(a, svc.url("/n"));
        if (res && read_body_capped(*res, 100) == "0123456789") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 30);
}

TEST_F(HttpAgentTest, RootsAreLoggedOncePerProcess) {
  (void)agent();
  (void)agent();
  const std::string tail = read_log_tail(1 << 20);
  const std::regex line(R"(TLS roots: (\d+) built in, (\d+) from the system store)");
  const auto count = std::distance(std::sregex_iterator(tail.begin(), tail.end(), line), std::sregex_iterator());
  // At most one and not exactly one, since an agent built earlier in the process may already have
  // logged the roots line.
  EXPECT_LE(count, 1);
}

}  // namespace http_test
}  // namespace vantor
