#include "squadcomm/jitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace squadcomm {
namespace jitter_test {

Packet bytes(std::int64_t seq) {
  return Packet{static_cast<std::uint8_t>(seq & 0xFF), static_cast<std::uint8_t>(seq >> 8)};
}

// What a pop gave, as a short word: "F10" for frame 10 (as numbered by `bytes`), "L", "W".
std::string word(const JitterPop& pop) {
  if (const auto* frame = std::get_if<JitterFrame>(&pop)) {
    return "F" + std::to_string(frame->packet.at(0) | (frame->packet.at(1) << 8));
  }
  return std::holds_alternative<JitterLost>(pop) ? "L" : "W";
}

std::vector<std::string> pops(JitterBuffer& buffer, std::uint64_t now, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(word(buffer.pop(now)));
  }
  return out;
}

// A buffer that has played `first`, with `frames` - 1 more buffered (at most 7 in all), pushed
// 20 ms apart with no jitter; `now` ends at the first pop.
JitterBuffer playing_from(std::int64_t first, int frames, std::uint64_t& now) {
  JitterBuffer buffer;
  const std::uint64_t start = now;
  for (int i = 0; i < frames; ++i) {
    buffer.push(static_cast<std::uint16_t>(first + i), bytes(first + i), now);
    now += 20;
  }
  now = std::max(now, start + 60);
  EXPECT_EQ(word(buffer.pop(now)), "F" + std::to_string((first)&0xFFFF));
  return buffer;
}

TEST(JitterBuffer, StartsAfterTheTargetDelayOrWithFourFrames) {
  {
    SCOPED_TRACE("evenly every 20 ms: starts when the first frame has waited 60 ms");
    JitterBuffer buffer;
    std::uint64_t now = 1000;
    buffer.push(0, bytes(0), now);
    EXPECT_EQ(word(buffer.pop(now + 59)), "W");
    buffer.push(1, bytes(1), now + 20);
    buffer.push(2, bytes(2), now + 40);
    EXPECT_EQ(word(buffer.pop(now + 59)), "W");
    EXPECT_EQ(word(buffer.pop(now + 60)), "F0");
    EXPECT_TRUE(buffer.playing());
  }
  {
    SCOPED_TRACE("faster: 4 frames at once start at once (4 x 20 >= 60 + 20)");
    JitterBuffer buffer;
    for (std::uint16_t s = 0; s < 3; ++s) {
      buffer.push(s, bytes(s), 1000);
    }
    EXPECT_EQ(word(buffer.pop(1000)), "W");
    buffer.push(3, bytes(3), 1000);
    EXPECT_EQ(pops(buffer, 1000, 5), (std::vector<std::string>{"F0", "F1", "F2", "F3", "L"}));
  }
  {
    SCOPED_TRACE("an empty buffer waits");
    JitterBuffer buffer;
    EXPECT_EQ(word(buffer.pop(5000)), "W");
    EXPECT_FALSE(buffer.playing());
  }
}

TEST(JitterBuffer, UnwrapsSixteenBitSequences) {
  std::uint64_t now = 1000;
  JitterBuffer buffer = playing_from(65534, 2, now);
  buffer.push(0, bytes(0), now);
  buffer.push(1, bytes(1), now + 20);
  EXPECT_EQ(buffer.highest_seq(), 65537);
  EXPECT_EQ(buffer.sequences(), (std::vector<std::int64_t>{65535, 65536, 65537}));
  EXPECT_EQ(pops(buffer, now, 3), (std::vector<std::string>{"F65535", "F0", "F1"}));
}

TEST(JitterBuffer, ResetsOnJumpsLateAndDuplicatePacketsAreDropped) {
  struct Case {
    const char* name;
    std::int64_t seq;
    bool reset;
    std::uint64_t late;
  } cases[] = {
      {"500 ahead is stored", 1500, false, 0}, {"501 ahead resets", 1501, true, 0},
      {"50 behind is late", 950, false, 1},    {"51 behind resets", 949, true, 0},
      {"one behind is late", 999, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t now = 1000;
    JitterBuffer buffer = playing_from(997, 3, now);
    EXPECT_EQ(pops(buffer, now, 2), (std::vector<std::string>{"F998", "F999"}));
    ASSERT_EQ(buffer.next_seq(), 1000);
    buffer.push(static_cast<std::uint16_t>(c.seq), bytes(c.seq), now);
    EXPECT_EQ(buffer.late(), c.late);
    if (c.reset) {
      EXPECT_FALSE(buffer.playing());
      EXPECT_EQ(buffer.next_seq(), std::nullopt);
      EXPECT_EQ(buffer.sequences(), (std::vector<std::int64_t>{c.seq}));
    } else {
      EXPECT_TRUE(buffer.playing());
      EXPECT_EQ(buffer.next_seq(), 1000);
    }
  }

  JitterBuffer buffer;
  buffer.push(7, bytes(7), 1000);
  buffer.push(7, bytes(7), 1010);
  EXPECT_EQ(buffer.buffered(), 1u);
  EXPECT_EQ(buffer.late(), 0u);
}

TEST(JitterBuffer, ConcealsGapsAndStopsAfterThreeMisses) {
  JitterBuffer buffer;
  for (std::uint16_t s : {10, 11, 13}) {
    buffer.push(s, bytes(s), 1000);
  }
  // Three frames (60 ms) are buffered; the wait of 60 ms starts them.
  EXPECT_EQ(pops(buffer, 1060, 8), (std::vector<std::string>{"F10", "F11", "L", "F13", "L", "L", "L", "W"}));
  EXPECT_FALSE(buffer.playing());
  EXPECT_EQ(word(buffer.pop(1200)), "W");
}

TEST(JitterBuffer, AnUtteranceAfterSilenceLosesNothing) {
  // The sender numbers its packets without gaps across silence: the first frames of the next
  // utterance follow the last one directly, after the buffer ran dry.
  std::uint64_t now = 1000;
  JitterBuffer buffer = playing_from(100, 4, now);
  EXPECT_EQ(pops(buffer, now, 7), (std::vector<std::string>{"F101", "F102", "F103", "L", "L", "L", "W"}));
  EXPECT_EQ(buffer.highest_seq(), 103);
  now += 5000;
  for (std::int64_t s = 104; s < 108; ++s) {
    buffer.push(static_cast<std::uint16_t>(s), bytes(s), now);
    now += 20;
  }
  EXPECT_EQ(buffer.late(), 0u);
  EXPECT_EQ(pops(buffer, now, 4), (std::vector<std::string>{"F104", "F105", "F106", "F107"}));
}

TEST(JitterBuffer, TrimsToItsTargetWhenAnEighthFrameArrives) {
  std::uint64_t now = 1000;
  JitterBuffer buffer = playing_from(0, 1, now);  // plays 0, nothing buffered
  // Arrivals exactly 20 ms apart keep the estimate at 0, so the target stays at 60 ms.
  for (std::int64_t s = 1; s <= 7; ++s) {
    buffer.push(static_cast<std::uint16_t>(s), bytes(s), 1000 + 20 * static_cast<std::uint64_t>(s));
  }
  EXPECT_EQ(buffer.trimmed(), 0u);
  buffer.push(8, bytes(8), 1160);
  EXPECT_EQ(buffer.jitter_ms(), 0.0);
  EXPECT_EQ(buffer.sequences(), (std::vector<std::int64_t>{5, 6, 7, 8}));
  EXPECT_EQ(buffer.trimmed(), 4u);
  EXPECT_EQ(buffer.next_seq(), 5);
  EXPECT_EQ(word(buffer.pop(now)), "F5");
}

// A long stream on the manual clock: frame i arrives at `arrival(i)` and the buffer is popped
// once per playback turn; each frame played records how long it waited in the buffer.
struct Stream {
  explicit Stream(
      std::function<std::uint64_t(std::int64_t)> arrival_of,
      std::function<std::size_t(std::int64_t)> size_of = [](std::int64_t) { return std::size_t{40}; })
      : arrival(std::move(arrival_of)), size(std::move(size_of)) {}

  // Pushes what has arrived by `now`, pops once, and keeps what came out.
  void turn(std::uint64_t now) {
    for (; arrival(next) <= now; ++next) {
      Packet packet(std::max<std::size_t>(size(next), 4), 0);
      for (int b = 0; b < 4; ++b) packet[b] = static_cast<std::uint8_t>(next >> (8 * b));
      buffer.push(static_cast<std::uint16_t>(next & 0xFFFF), std::move(packet), arrival(next));
    }
    const JitterPop pop = buffer.pop(now);
    if (const auto* frame = std::get_if<JitterFrame>(&pop)) {
      std::int64_t seq = 0;
      for (int b = 0; b < 4; ++b) seq |= static_cast<std::int64_t>(frame->packet[b]) << (8 * b);
      played.push_back(seq);
      waits.push_back(static_cast<std::int64_t>(now - arrival(seq)));
      targets.push_back(static_cast<std::int64_t>(buffer.target_delay_ms()));
    } else if (std::holds_alternative<JitterLost>(pop)) {
      ++lost;
    }
  }

  JitterBuffer buffer;
  std::function<std::uint64_t(std::int64_t)> arrival;
  std::function<std::size_t(std::int64_t)> size;
  std::int64_t next = 0;
  std::vector<std::int64_t> played;
  std::vector<std::int64_t> waits;  // ms each played frame spent buffered
  std::vector<std::int64_t> targets;
  int lost = 0;
};

TEST(JitterBuffer, ADelayLeftByALatePlaybackTurnComesBackToTheTarget) {
  // Frames every 20 ms; every tenth one is small, as Opus makes a quiet frame. Turns 20 ms apart
  // start with a wait of 65 ms; turn 500 comes late and every later one with it, as after an
  // underrun of the sound device, which leaves every frame waiting that much longer.
  const struct {
    std::int64_t late_ms;
    std::uint64_t shed;  // frames to shed to come back within half a frame of the target
  } cases[] = {{15, 1}, {55, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.late_ms);
    Stream stream([](std::int64_t i) { return 1000 + 20 * static_cast<std::uint64_t>(i); },
                  [](std::int64_t i) { return i % 10 == 7 ? std::size_t{6} : std::size_t{60}; });
    for (std::uint64_t j = 0; j < 2000; ++j) {
      stream.turn(1005 + 20 * j + (j >= 500 ? static_cast<std::uint64_t>(c.late_ms) : 0));
    }
    ASSERT_GT(stream.waits.size(), 1900u);
    EXPECT_EQ(stream.waits.front(), 65);
    EXPECT_EQ(stream.targets.front(), 60);
    const auto late_turn =
        static_cast<std::size_t>(std::ranges::find(stream.waits, 65 + c.late_ms) - stream.waits.begin());
    ASSERT_LT(late_turn, stream.waits.size());
    // Back within half a frame of the target within three seconds, and held there.
    constexpr std::size_t kBound = 150;
    for (std::size_t i = late_turn + kBound; i < stream.waits.size(); ++i) {
      ASSERT_LE(stream.waits[i], stream.targets[i] + 10) << "frame " << stream.played[i];
      ASSERT_GE(stream.waits[i], stream.targets[i] - 15) << "frame " << stream.played[i];
    }
    // Only quiet frames went, and nothing was concealed.
    EXPECT_EQ(stream.buffer.trimmed(), c.shed);
    EXPECT_EQ(stream.lost, 0);
    for (std::size_t i = 1; i < stream.played.size(); ++i) {
      for (std::int64_t gone = stream.played[i - 1] + 1; gone < stream.played[i]; ++gone) {
        EXPECT_EQ(gone % 10, 7) << "shed frame " << gone;
      }
    }
  }
}

TEST(JitterBuffer, ASenderClockAPartInAThousandOffStaysWithinAFrameOfTheTarget) {
  struct Case {
    const char* name;
    double period_ms;  // the sender's 20 ms on the receiver's clock
  } cases[] = {{"fast", 19.98}, {"slow", 20.02}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten minutes: 600 ms of drift, many frames' worth.
    Stream stream([&](std::int64_t i) {
      return 1000 + static_cast<std::uint64_t>(std::llround(c.period_ms * static_cast<double>(i)));
    });
    for (std::uint64_t j = 0; j < 30'000; ++j) {
      stream.turn(1005 + 20 * j);
    }
    ASSERT_GT(stream.waits.size(), 29'000u);
    for (std::size_t i = 0; i < stream.waits.size(); ++i) {
      ASSERT_LE(std::abs(stream.waits[i] - stream.targets[i]), 20) << "frame " << stream.played[i];
    }
    // Each adjustment is one frame shed or one concealed frame played, nothing else.
    EXPECT_EQ(stream.buffer.late(), 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(stream.lost), stream.buffer.stretched());
    EXPECT_GE(stream.buffer.trimmed() + stream.buffer.stretched(), 25u);
    EXPECT_LE(stream.buffer.trimmed() + stream.buffer.stretched(), 35u);
  }
}

TEST(JitterBuffer, EstimatesJitterFromArrivalTimes) {
  JitterBuffer buffer;
  buffer.push(1, bytes(1), 1000);
  buffer.push(2, bytes(2), 1040);  // 20 ms late
  EXPECT_DOUBLE_EQ(buffer.jitter_ms(), 1.25);
  buffer.push(3, bytes(3), 1060);  // on time
  EXPECT_DOUBLE_EQ(buffer.jitter_ms(), 1.25 - 1.25 / 16);
  buffer.push(2, bytes(2), 1100);  // a repeat changes nothing
  EXPECT_DOUBLE_EQ(buffer.jitter_ms(), 1.25 - 1.25 / 16);
}

TEST(JitterBuffer, TargetDelayFollowsTheEstimate) {
  const JitterSettings settings;
  struct Case {
    double jitter;
    std::uint64_t target;
  } cases[] = {
      {0, 60},   {10, 70},   {15, 85}, {20, 100},          {30, 100},
      {6.5, 60}, {6.84, 61}, {-5, 60}, {std::nan(""), 60}, {std::numeric_limits<double>::infinity(), 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jitter);
    EXPECT_EQ(jitter_target_delay_ms(c.jitter, settings), c.target);
  }
}

}  // namespace jitter_test
}  // namespace squadcomm
