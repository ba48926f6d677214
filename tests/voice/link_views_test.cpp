#include "voice/link_views.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantor::voice {
namespace {

namespace ls = squadcomm::link_state;
using namespace std::chrono_literals;

TEST(LinkViews, EveryStateHasItsWordRetryTimeAndReason) {
  const squadcomm::Instant now = std::chrono::steady_clock::now();
  const std::string banned = "You’re banned from this server’s voice and text.";
  struct Case {
    squadcomm::LinkState state;
    const char* status;
    std::uint64_t retry_in;
    std::string why;
  };
  const Case cases[] = {
      {ls::Connecting{}, "connecting", 0, ""},
      {ls::Connected{}, "connected", 0, ""},
      {ls::Retrying{"timed out", now + 1500ms}, "retrying", 2, "timed out"},
      {ls::Retrying{"timed out", now + 1000ms}, "retrying", 1, "timed out"},
      {ls::Retrying{"timed out", now + 1000ms + 999us}, "retrying", 1, "timed out"},
      {ls::Retrying{"timed out", now + 300ms}, "retrying", 1, "timed out"},
      {ls::Retrying{"refused", now - 5s}, "retrying", 1, "refused"},
      {ls::Kicked{}, "kicked", 0, ""},
      {ls::Replaced{}, "replaced", 0, ""},
      {ls::Refused{banned}, "refused", 0, banned},
      {ls::Closed{}, "closed", 0, ""},
  };
  for (const Case& c : cases) {
    const std::map<std::int64_t, squadcomm::LinkStatus> links{{7, {.state = c.state, .uid = 42}}};
    const auto views = link_views(links, now);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].first, 7);
    EXPECT_EQ(views[0].second.status, c.status);
    EXPECT_EQ(views[0].second.retry_in, c.retry_in) << c.status;
    EXPECT_EQ(views[0].second.why, c.why) << c.status;
    EXPECT_EQ(views[0].second.uid, 42);
  }
}

TEST(LinkViews, KeepTheServersOrderAndCopyPresenceAndUnread) {
  EXPECT_TRUE(link_views({}, std::chrono::steady_clock::now()).empty());
  squadcomm::LinkStatus with_people;
  with_people.presence[3] = {squadcomm::PresenceMember{}};
  with_people.unread[4] = 9;
  const std::map<std::int64_t, squadcomm::LinkStatus> links{{9, {}}, {2, with_people}, {5, {}}};
  const auto views = link_views(links, std::chrono::steady_clock::now());
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].first, 2);
  EXPECT_EQ(views[1].first, 5);
  EXPECT_EQ(views[2].first, 9);
  EXPECT_EQ(views[0].second.presence, with_people.presence);
  EXPECT_EQ(views[0].second.unread, with_people.unread);
  EXPECT_TRUE(views[1].second.presence.empty());
}

TEST(RoundSpeakerLevel, ToTheNearestTwentiethHalvesAwayFromZero) {
  const std::pair<float, float> cases[] = {{0.37f, 0.35f}, {0.375f, 0.4f}, {0.43f, 0.45f}, {0.42f, 0.4f},
                                           {0.0f, 0.0f},   {1.0f, 1.0f},   {0.024f, 0.0f}, {0.025f, 0.05f}};
  for (const auto& [level, want] : cases) EXPECT_FLOAT_EQ(round_speaker_level(level), want) << level;
}

}  // namespace
}  // namespace vantor::voice
