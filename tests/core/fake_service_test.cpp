// The fake service is what every network test stands on, so its own promises are checked
// with an independent client (cpp-httplib's), not with the launcher's agent.

#include "support/fake_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace vantor::test {
namespace fake_service_test {

// Builds a cpp-httplib TLS client that verifies the server certificate against the test authority
// file, so a request succeeds only if the fake service's certificate checks out for that host; the
// 5-second connect and read timeouts keep a stuck service from hanging the test.
std::unique_ptr<httplib::SSLClient> client_for(const std::string& host, std::uint16_t port) {
  auto cli = std::make_unique<httplib::SSLClient>(host, port);
  cli->set_ca_cert_path(test_authority_file().c_str());
  cli->enable_server_certificate_verification(true);
  cli->set_connection_timeout(std::chrono::seconds(5));
  cli->set_read_timeout(std::chrono::seconds(5));
  return cli;
}

// Each host is a separate TLS connection to the same port, so the service must record one request
// per host tried.
TEST(FakeService, AnswersOverTlsOnBothFamiliesAndRecordsRequests) {
  FakeService svc;
  svc.answer_json("POST", "/v1/x", 201, {{"ok", true}});

  std::vector<std::string> hosts = {"127.0.0.1", "localhost"};
  // The IPv6 loopback is tried only where the service reports IPv6, so the over_ipv6 check below
  // runs only then.
  if (svc.has_ipv6()) hosts.push_back("::1");
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    auto cli = client_for(host, svc.port());
    auto res = cli->Post("/v1/x?a=1", R"({"b":2})", "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, R"({"ok":true})");
  }
  auto recorded = svc.requests_to("/v1/x");
  ASSERT_EQ(recorded.size(), hosts.size());
  // The record keeps the query string in the target, while the lookup by "/v1/x" still finds it;
  // the header is asked for in lower case.
  EXPECT_EQ(recorded[0].target, "/v1/x?a=1");
  EXPECT_EQ(recorded[0].body, R"({"b":2})");
  EXPECT_EQ(recorded[0].header("content-type"), "application/json");
  if (svc.has_ipv6()) {
    EXPECT_TRUE(recorded.back().over_ipv6);
  }

  auto cli = client_for("localhost", svc.port());
  // A path with no answer registered comes back as 404.
  auto missing = cli->Get("/nope");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(FakeService, ServesFilesWithRanges) {
  FakeService svc;
  svc.serve_file("/files/a.bin", "0123456789");
  auto cli = client_for("localhost", svc.port());

  struct Case {
    const char* name;
    const char* range;
    int status;
    const char* body;
  };
  // On the ten bytes "0123456789": "bytes=4-" gives offsets 4 to 9, "456789"; "bytes=2-3" is
  // inclusive, "23"; a start of 20 lies past the end, giving 416, whose body isn't compared.
  const Case cases[] = {
      {.name = "whole", .range = nullptr, .status = 200, .body = "0123456789"},
      {.name = "tail", .range = "bytes=4-", .status = 206, .body = "456789"},
      {.name = "middle", .range = "bytes=2-3", .status = 206, .body = "23"},
      {.name = "past the end", .range = "bytes=20-", .status = 416, .body = nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (c.range != nullptr) headers.emplace("Range", c.range);
    auto res = cli->Get("/files/a.bin", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(res->body, c.body);
    }
  }
}

TEST(FakeService, StalledAnswerEndsWhenReleased) {
  FakeService svc;
  svc.answer_stalled("GET", "/slow", "{\"a\":", 100);
  auto cli = client_for("localhost", svc.port());
  // The releaser waits until the service has recorded the request, so the release comes while the
  // client is blocked reading the partial body.
  std::thread releaser([&] {
    ASSERT_TRUE(svc.wait_for_requests(1, "/slow"));
    svc.release_stalls();
  });
  auto res = cli->Get("/slow");
  // Joined before the result is checked, so the thread ends while svc is still alive.
  releaser.join();
  EXPECT_FALSE(res);  // the body never completes
}

}  // namespace fake_service_test
}  // namespace vantor::test
