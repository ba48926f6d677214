/*
 * Tests the engine's authenticated calls against a fake service. Without a token nothing is sent.
 * Through with_one_renewal, a 401 is retried once after a refresh. Reports post to their own
 * paths, and address checks go out once per IP family.
 */
#include "core/engine/calls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine_fixture.h"

namespace vantor::test {
namespace calls_test {

class CallsTest : public EngineTest {
 protected:
  void SetUp() override { start_engine(); }
  void sign_in() { sign_in_as(7, "access-one", "refresh-one"); }
};

TEST_F(CallsTest, WithoutATokenNothingIsSent) {
  // With no sign-in, the call fails locally as a 401 and the service records no request.
  auto sent = post_tournament_action(*engine_, TournamentAction::CheckIn, json::Value::object(), Renew::WhenDue);
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is_status(401));
  EXPECT_TRUE(service_.requests().empty());
}

// A 401 is tried once more with a renewed token; a second 401 goes back to the caller.
TEST_F(CallsTest, A401IsRetriedOnceWithARenewedToken) {
  sign_in();
  service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(7, "access-two", "refresh-two"));
  service_.answer_json("POST", "/v1/tournaments/signup", 401, json::Value{{"error", "session_expired"}});
  // Signup answers 401 both times, so the second 401 returns to the caller after exactly one
  // refresh. The retry resends the same body under the new token.
  auto sent = with_one_renewal([&](Renew renew) {
    return post_tournament_action(*engine_, TournamentAction::SignUp, json::Value{{"team", 3}}, renew);
  });
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is_status(401));
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  const auto tries = service_.requests_to("/v1/tournaments/signup");
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(tries[0].header("Authorization"), "Bearer access-one");
  EXPECT_EQ(tries[1].header("Authorization"), "Bearer access-two");
  EXPECT_EQ(tries[1].body, R"({"team":3})");
}

TEST_F(CallsTest, ReportsGoToTheirPaths) {
  sign_in();
  service_.answer_json("POST", "/v1/launcher/bug-report", 200, json::Value{{"id", 42}});
  service_.answer("POST", "/v1/launcher/damaged-report", 204, "");
  // The id in a 200 answer is returned as the value. A 204 with an empty body still counts as
  // success.
  EXPECT_EQ(send_bug_report(*engine_, json::Value{{"title", "t"}}, Renew::WhenDue).value(), 42);
  EXPECT_TRUE(post_damaged_report(*engine_, json::Value{{"path", "a.pak"}}, Renew::WhenDue));
  EXPECT_EQ(service_.requests_to("/v1/launcher/damaged-report").at(0).body, R"({"path":"a.pak"})");
}

TEST_F(CallsTest, AddressChecksGoOverTheirOwnFamily) {
  service_.answer("POST", "/v1/me/seen", 204, "");
  address_check_thread("access-one", engine_, IpFamily::V4);
  address_check_thread("access-one", engine_, IpFamily::V6);

  const auto seen = service_.requests_to("/v1/me/seen");
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen[0].over_ipv6);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer access-one");
  EXPECT_EQ(seen[0].body, "{}");
  // Over IPv6 the check reaches the service, or (on a machine or a name without IPv6) only logs why.
  const auto over_ipv6 = std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.over_ipv6; });
  // Each request beyond the single IPv4 check must be an IPv6 one. Either exactly one went over
  // IPv6, or one log line says why it couldn't.
  EXPECT_EQ(seen.size(), 1u + over_ipv6);
  EXPECT_EQ(over_ipv6 + log_lines_with("address check over IPv6: "), 1);
}

}  // namespace calls_test
}  // namespace vantor::test
