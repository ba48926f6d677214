#include "core/launcher/instance.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/manual_clock.h"
#include "support/plain_child.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor {
namespace instance_test {

using namespace std::chrono_literals;

const std::atomic<bool> no_stop{false};

TEST(PortText, Table) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"51234", 51234},         {" 51234\n", 51234},     {"+51234", 51234},       {"65535", 65535},
      {"-51234", std::nullopt}, {"65536", std::nullopt}, {"5123x", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt},      {"1 2", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(parse_port_text(text), port);
  }
}

// A port that nothing listens on any more.
std::uint16_t stale_port() {
  auto listener = platform::LoopbackListener::bind_any_port();
  EXPECT_TRUE(listener.has_value());
  return *listener->local_port();
}

class SingleInstance : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "data"); }

  test::TempDir dir_;
  std::filesystem::path port_file_ = dir_ / "data/instance.port";
};

TEST_F(SingleInstance, StalePortFileIsTakenOverAndTheSecondStartIsTurnedAway) {
  const auto stale = stale_port();
  test::write_file(port_file_, std::to_string(stale));

  const auto first = acquire_single_instance(port_file_);
  ASSERT_TRUE(first.has_value());
  const auto port = parse_port_text(test::read_file(port_file_));
  ASSERT_TRUE(port.has_value());
  // The system may hand out the freed stale port again; what counts is that the file now names
  // this launcher's live listener, which the second start below proves.
  EXPECT_FALSE(first->focus_requested->load());

  EXPECT_FALSE(acquire_single_instance(port_file_).has_value());
  // The listener sets the flag just after it sent the answer that turned the second start away.
  EXPECT_TRUE(test::eventually([&] { return first->focus_requested->load(); }));
}

TEST_F(SingleInstance, MissingOrJunkPortFileMeansNobodyRuns) {
  EXPECT_FALSE(signal_running_instance(port_file_));
  test::write_file(port_file_, "not a port");
  EXPECT_FALSE(signal_running_instance(port_file_));

  // A file far larger than a port's text is not read whole, even when a launcher listens at
  // the port it ends with.
  ASSERT_TRUE(acquire_single_instance(port_file_).has_value());
  const std::string port = test::read_file(port_file_);
  test::write_file(port_file_, std::string(1 << 20, ' ') + port);
  EXPECT_FALSE(signal_running_instance(port_file_));
  test::write_file(port_file_, "  " + port + "\n");
  EXPECT_TRUE(signal_running_instance(port_file_));
}

TEST_F(SingleInstance, OnlyTheExactRequestInOneReadIsAnswered) {
  const auto guard = acquire_single_instance(port_file_);
  ASSERT_TRUE(guard.has_value());
  const auto port = *parse_port_text(test::read_file(port_file_));

  auto stream = platform::LoopbackStream::connect(port, 1s);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE(stream->set_read_timeout(5s));
  ASSERT_TRUE(stream->send_all(kFocusRequest.substr(0, 10)));
  const auto answer = stream->read_once(64);  // the listener reads once and hangs up
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "");
  EXPECT_FALSE(guard->focus_requested->load());
}

// A listener that is no launcher: it answers with the line cut short.
TEST_F(SingleInstance, AnAnswerWithoutItsNewlineDoesNotCount) {
  auto listener = platform::LoopbackListener::bind_any_port();
  ASSERT_TRUE(listener.has_value());
  test::write_file(port_file_, std::to_string(*listener->local_port()));
  std::thread impostor([&] {
    auto stream = listener->accept();
    if (!stream) return;
    (void)stream->read_once(32);
    (void)stream->send_all(kFocusAnswer.substr(0, kFocusAnswer.size() - 1));
  });
  EXPECT_FALSE(signal_running_instance(port_file_));
  impostor.join();
}

// Another user may connect, but is never answered or served: each of its connections is
// closed unread, even with the exact request, and the player's own start still gets through.
TEST_F(SingleInstance, AnotherUsersConnectionsAreClosedUnanswered) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  const auto guard = acquire_single_instance(port_file_);
  ASSERT_TRUE(guard.has_value());
  const auto port = *parse_port_text(test::read_file(port_file_));

  const auto seen = test::connect_as_stranger(port, 8, std::string(kFocusRequest), 3s);
  EXPECT_EQ(seen.opened, 8);
  EXPECT_EQ(seen.closed, 8);
  EXPECT_EQ(seen.answered, 0);
  EXPECT_FALSE(guard->focus_requested->load());

  EXPECT_TRUE(signal_running_instance(port_file_));
  EXPECT_TRUE(test::eventually([&] { return guard->focus_requested->load(); }));
}

// Silent connections of the player's own don't hold up a start: each waits on a turn of its own.
TEST_F(SingleInstance, SilentConnectionsDontStallTheNextStart) {
  ASSERT_TRUE(acquire_single_instance(port_file_).has_value());
  const auto port = *parse_port_text(test::read_file(port_file_));
  std::vector<platform::LoopbackStream> silent;
  for (int i = 0; i < 3; ++i) {
    auto stream = platform::LoopbackStream::connect(port, 1s);
    ASSERT_TRUE(stream.has_value());
    silent.push_back(std::move(*stream));
  }
  EXPECT_TRUE(signal_running_instance(port_file_));
}

// A listening socket whose queue is full: a connection to it waits until the asking side gives up.
class FullQueue {
 public:
  FullQueue() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), size), 0);
    EXPECT_EQ(::listen(fd_.get(), 0), 0);  // room for one connection, never accepted
    EXPECT_EQ(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &size), 0);
    port_ = ntohs(addr.sin_port);
    auto first = platform::LoopbackStream::connect(port_, 1s);
    EXPECT_TRUE(first.has_value());
    if (first) queued_ = std::move(*first);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  platform::UniqueFd fd_;
  std::uint16_t port_ = 0;
  platform::LoopbackStream queued_;
};

// While a launcher holds the guard, a start leaves whatever its port does, and leaves the port
// file as the holder wrote it: a flood or a stalled listener can't make it look free.
TEST_F(SingleInstance, AHeldGuardTurnsTheStartAwayWhateverThePortDoes) {
  auto silent = platform::LoopbackListener::bind_any_port();  // takes connections, never answers
  ASSERT_TRUE(silent.has_value());
  const FullQueue full;
  const struct {
    const char* name;
    std::string port_text;
  } cases[] = {
      {"a silent listener", std::to_string(*silent->local_port())},
      {"a full queue", std::to_string(full.port())},
      {"a stale port", std::to_string(stale_port())},
      {"no port at all", "not a port"},
  };
  const auto holder = acquire_single_instance(port_file_);
  ASSERT_TRUE(holder.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(port_file_, c.port_text);
    EXPECT_FALSE(acquire_single_instance(port_file_).has_value());
    EXPECT_EQ(test::read_file(port_file_), c.port_text);
  }
}

// Where no lock can be had, the port decides: a listener of the player's own that takes the
// request but never answers may be a first launcher that is slow, so the new one runs but the
// port file keeps naming the old one.
TEST_F(SingleInstance, WithoutALockAListenerThatDoesntAnswerKeepsItsPortInTheFile) {
  std::filesystem::create_directories(dir_ / "data/instance.lock");  // a folder: no lock to be had
  auto listener = platform::LoopbackListener::bind_any_port();
  ASSERT_TRUE(listener.has_value());
  const std::string port = std::to_string(*listener->local_port());
  test::write_file(port_file_, port);
  std::thread slow([&] {
    auto stream = listener->accept();
    if (!stream) return;
    (void)stream->set_read_timeout(3s);
    (void)stream->read_once(64);  // waits out the asking side's time-out, then hangs up
  });
  EXPECT_EQ(probe_running_instance(port_file_), InstanceProbe::Unanswered);
  slow.join();
  std::thread slow_again([&] {
    auto stream = listener->accept();
    if (stream) (void)stream->read_once(64);
  });
  const auto guard = acquire_single_instance(port_file_);
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE(guard->lock.held());
  slow_again.join();
  EXPECT_EQ(test::read_file(port_file_), port);

  // The one that answers does keep a second start out.
  test::write_file(port_file_, std::to_string(stale_port()));
  const auto first = acquire_single_instance(port_file_);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(acquire_single_instance(port_file_).has_value());
}

// The game and every other program the launcher starts run on after it; none may keep the
// guard held.
TEST_F(SingleInstance, NoChildHoldsTheLock) {
  const auto guard = acquire_single_instance(port_file_);
  ASSERT_TRUE(guard.has_value());
  ASSERT_TRUE(guard->lock.held());
  // Started as a library starts its helpers: nothing closes the launcher's descriptors on the way.
  const std::string listing = test::output_of_plain_child({"/bin/ls", "-l", "/proc/self/fd/"});
  EXPECT_NE(listing.find(" 1 -> pipe:"), std::string::npos) << listing;  // ls listed its own
  EXPECT_EQ(listing.find("instance.lock"), std::string::npos) << listing;
}

TEST_F(SingleInstance, AfterAnUpdateRetriesEvery250msUntilTheWaitEnds) {
  const auto old = acquire_single_instance(port_file_);  // the "old" launcher that never lets go
  ASSERT_TRUE(old.has_value());
  test::ManualClock clock;
  EXPECT_FALSE(acquire_single_instance_after_update(port_file_, 15s, no_stop, clock).has_value());
  EXPECT_EQ(clock.sleeps(), 60u);
  EXPECT_EQ(clock.slept(), 15s);
}

TEST_F(SingleInstance, AfterAnUpdateTakesTheGuardOnceTheOldLauncherLetsGo) {
  auto old = acquire_single_instance(port_file_);
  ASSERT_TRUE(old.has_value());
  test::ManualClock clock;
  clock.on_sleep([&](test::ManualClock&) {
    if (clock.sleeps() == 3) old.reset();  // the old launcher's process ends
  });
  const auto updated = acquire_single_instance_after_update(port_file_, 15s, no_stop, clock);
  ASSERT_TRUE(updated.has_value());
  EXPECT_TRUE(updated->lock.held());
  EXPECT_EQ(clock.sleeps(), 3u);
  // The new launcher's port: a later start is turned away by it.
  EXPECT_TRUE(signal_running_instance(port_file_));
}

// A request to close during the wait ends it at the next retry, even when the old launcher has
// just let go: the guard is left to whoever comes next, and nobody is asked to come forward.
TEST_F(SingleInstance, AfterAnUpdateARequestToCloseEndsTheWait) {
  auto old = acquire_single_instance(port_file_);
  ASSERT_TRUE(old.has_value());
  const auto old_asked_forward = old->focus_requested;
  std::atomic<bool> stop{false};
  test::ManualClock clock;
  clock.on_sleep([&](test::ManualClock&) {
    if (clock.sleeps() == 2) {
      stop = true;
      old.reset();
    }
  });
  EXPECT_FALSE(acquire_single_instance_after_update(port_file_, 15s, stop, clock).has_value());
  EXPECT_EQ(clock.sleeps(), 2u);
  EXPECT_FALSE(old_asked_forward->load());
  EXPECT_TRUE(acquire_single_instance(port_file_).has_value());
}

// The old launcher lets go of the guard before it starts the new one and waits for it: the new
// one takes the guard at once, with a lock or without one (where the port alone decides), and
// asks the old one nothing.
TEST_F(SingleInstance, AfterAnUpdateALauncherThatLetGoTurnsNobodyAway) {
  for (const bool with_lock : {true, false}) {
    SCOPED_TRACE(with_lock ? "lock" : "no lock");
    // The guard the last round took is gone, but its listener answers on: a stale port instead.
    test::write_file(port_file_, std::to_string(stale_port()));
    std::filesystem::remove_all(dir_ / "data/instance.lock");
    if (!with_lock) std::filesystem::create_directories(dir_ / "data/instance.lock");  // a folder: no lock
    auto old = acquire_single_instance(port_file_);
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(old->lock.held(), with_lock);
    old->let_go();
    EXPECT_FALSE(old->lock.held());
    test::ManualClock clock;
    const auto updated = acquire_single_instance_after_update(port_file_, 15s, no_stop, clock);
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->lock.held(), with_lock);
    EXPECT_EQ(clock.sleeps(), 0u);
    EXPECT_FALSE(old->focus_requested->load());
  }
}

TEST_F(SingleInstance, AfterAnUpdateWithNobodyLeftTakesTheGuardAtOnce) {
  test::ManualClock clock;
  EXPECT_TRUE(acquire_single_instance_after_update(port_file_, 15s, no_stop, clock).has_value());
  EXPECT_EQ(clock.sleeps(), 0u);
}

}  // namespace instance_test
}  // namespace vantor
