/*
 * Runs the loopback stream over a real connection. A listener bound to a port picked at bind time
 * is connected to and accepted from, and each test checks one behaviour on the two ends: a read
 * time-out against the end of the stream, sends to a closed or stalled peer failing, and the
 * same-user check.
 */
#include "platform/loopback.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

namespace vantor::platform {
namespace loopback_test {

using namespace std::chrono_literals;

struct Pair {
  LoopbackStream client;
  LoopbackStream server;
};

// EXPECT is used rather than ASSERT, as ASSERT only works in functions returning void; both
// connected ends are moved out before the listener goes out of scope.
Pair connected_pair() {
  auto listener = LoopbackListener::bind_any_port();
  EXPECT_TRUE(listener.has_value());
  auto client = LoopbackStream::connect(listener->local_port().value(), 2s);
  EXPECT_TRUE(client.has_value());
  auto server = listener->accept();
  EXPECT_TRUE(server.has_value());
  return {std::move(*client), std::move(*server)};
}

TEST(LoopbackStream, ReceiveTellsTimeOutsFromTheEndOfTheStream) {
  auto [client, server] = connected_pair();
  ASSERT_TRUE(server.set_read_timeout(20ms).has_value());
  std::array<char, 16> buffer{};
  const auto quiet = server.receive(buffer);
  ASSERT_FALSE(quiet.has_value());
  EXPECT_EQ(quiet.error(), std::errc::timed_out);

  ASSERT_TRUE(client.send_all("hi").has_value());
  const auto got = server.receive(buffer);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::string(buffer.data(), *got), "hi");

  // Replacing the client with an empty stream closes its end, so the server's next receive gives 0
  // bytes, where the quiet read above gave a timed_out error.
  client = LoopbackStream();
  const auto end = server.receive(buffer);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, 0u);
}

TEST(LoopbackStream, SendingToAClosedPeerFailsWithoutSigpipe) {
  auto [client, server] = connected_pair();
  client = LoopbackStream();
  // The first sends may still be taken; a reset peer then refuses. With SIGPIPE raised the
  // test program would end here.
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !server.send_all(std::string(4096, 'x')).has_value();
  EXPECT_TRUE(failed);
}

TEST(LoopbackStream, SendThatStaysBlockedFailsAfterItsTimeOut) {
  auto [client, server] = connected_pair();
  ASSERT_TRUE(server.set_write_timeout(100ms).has_value());
  ASSERT_TRUE(server.set_no_delay().has_value());
  // The client never reads: the buffers fill and a send can take no more.
  const std::string block(1 << 20, 'x');
  std::expected<void, std::error_code> sent;
  // sent starts out holding a value, so the loop runs; at 1 MiB a send, up to 1000 tries may push
  // 1 GiB before one has to fail.
  for (int i = 0; i < 1000 && sent; ++i) sent = server.send_all(block);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), std::errc::timed_out);
}

TEST(LoopbackStream, BothEndsOfOwnConnectionAreThisUsers) {
  auto [client, server] = connected_pair();
  EXPECT_TRUE(client.peer_is_this_user());
  EXPECT_TRUE(server.peer_is_this_user());
}

}  // namespace loopback_test
}  // namespace vantor::platform
