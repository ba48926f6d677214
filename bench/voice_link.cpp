// Team voice through a relay: two voice clients in one channel of the test relay over TLS on
// loopback, in real time.
//
// - Mouth-to-ear latency: A's microphone (the scripted audio backend, 10 ms buffers) hears a
//   200 ms tone burst every 600 ms; the time from the burst's first sample into A's capture
//   stream to its first sample out of B's playback stream, as median and 95th percentile. It
//   holds the 20 ms capture frame, A's encode thread, the link's turn, the relay, B's jitter
//   buffer (60 to 100 ms target) and the mixing blocks; a real sound card's own buffers come on
//   top. Goal: median under 120 ms. Measured twice:
//   - in lock step: one loop feeds A's microphone and then drains B's speakers in each 10 ms
//     tick, so the figure is the pipeline's built-in delay in whole samples;
//   - on real clocks: A's microphone and B's speakers each run on a thread of their own, as two
//     sound cards do, B's ticks a fraction of a tick after A's and both sleeping to their own
//     deadlines; the time from a burst's capture to its first sound out of the speakers, by
//     the steady clock, also holds the phase between the two cards and every wait on the way.
// - The CPU of one open link with nobody talking, over 10 s (the process's CPU time, the idle
//   relay included), as a share of one core.
//
//   bench_voice_link

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "squadcomm/client.h"
#include "squadcomm/client_rig.h"
#include "squadcomm/fake_audio.h"
#include "squadcomm/talk_rig.h"
#include "support/eventually.h"
#include "support/test_relay.h"

namespace {

using namespace std::chrono_literals;
using squadcomm::test::ClientRig;
using vantor::test::TestRelay;

constexpr std::int64_t kServer = 77;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool join(ClientRig& rig, TestRelay& relay, std::int64_t uid) {
  squadcomm::join_voice_channel(rig.client, kServer, 5);
  return vantor::test::eventually([&] { return relay.channel_of(uid) == 5; });
}

void print_delays(const char* how, std::vector<double> delays_ms) {
  if (delays_ms.empty()) {
    std::printf("mouth to ear %s: nothing heard\n", how);
    return;
  }
  std::ranges::sort(delays_ms);
  const auto at = [&](double q) { return delays_ms[static_cast<std::size_t>(q * (delays_ms.size() - 1))]; };
  std::printf(
      "mouth to ear through the relay, %s (%zu bursts): median %.1f ms, 95th percentile %.1f ms (goal: median "
      "under 120 ms)\n",
      how, delays_ms.size(), at(0.5), at(0.95));
}

constexpr int kBursts = 30;
constexpr int kTicksPerBurst = 60;  // 600 ms of 10 ms ticks; the first 20 carry the tone
constexpr int kLoudTicks = 20;

std::vector<double> lock_step(squadcomm::test::Mouth& mouth, squadcomm::test::Ear& ear) {
  std::vector<double> delays_ms;
  auto next = std::chrono::steady_clock::now();
  for (int burst = 0; burst < kBursts; ++burst) {
    const std::size_t start = ear.heard.size();
    std::optional<std::size_t> heard_at;
    for (int tick = 0; tick < kTicksPerBurst; ++tick) {
      mouth.tick(tick < kLoudTicks);
      ear.tick();
      for (std::size_t i = ear.heard.size() - squadcomm::test::kTick; !heard_at && i < ear.heard.size(); ++i) {
        if (std::abs(ear.heard[i]) > 0.02f) {
          heard_at = i;
        }
      }
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
    if (heard_at && burst > 0) {  // the first burst also fills the jitter buffer from nothing
      // The microphone's buffer and the speakers' run in step: the count of samples between the
      // burst's first one fed and its first one heard is the delay.
      delays_ms.push_back(static_cast<double>(*heard_at - start) / 48.0);
    }
  }
  return delays_ms;
}

std::vector<double> real_clocks(squadcomm::test::Mouth& mouth, squadcomm::test::Ear& ear) {
  using Clock = std::chrono::steady_clock;
  const auto ms_between = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  const auto begin = Clock::now() + 20ms;
  std::vector<Clock::time_point> bursts;  // when each burst's first sample was captured
  std::vector<Clock::time_point> onsets;  // when a sound after a quiet spell started to play
  std::atomic<bool> done{false};
  std::thread microphone([&] {
    auto next = begin;
    for (int tick = 0; tick < kBursts * kTicksPerBurst; ++tick) {
      std::this_thread::sleep_until(next);
      // A card hands over 10 ms of audio when its last sample is in: the first was captured
      // a tick earlier.
      if (tick % kTicksPerBurst == 0) {
        bursts.push_back(Clock::now() - 10ms);
      }
      mouth.tick(tick % kTicksPerBurst < kLoudTicks);
      next += 10ms;
    }
    done = true;
  });
  std::thread speakers([&] {
    auto next = begin + 3700us;
    std::size_t quiet = squadcomm::test::kTick * 20;
    while (!done) {
      std::this_thread::sleep_until(next);
      // The buffer taken now starts to play now, one sample every 1/48 ms.
      const auto pulled = Clock::now();
      const std::size_t from = ear.heard.size();
      ear.tick();
      for (std::size_t i = from; i < ear.heard.size(); ++i) {
        if (std::abs(ear.heard[i]) <= 0.02f) {
          ++quiet;
          continue;
        }
        if (quiet >= squadcomm::test::kTick * 20) {  // 200 ms of quiet before: a new burst
          onsets.push_back(pulled + std::chrono::microseconds((i - from) * 1000 / 48));
        }
        quiet = 0;
      }
      next += 10ms;
    }
  });
  microphone.join();
  speakers.join();
  std::vector<double> delays_ms;
  for (std::size_t b = 1; b < bursts.size(); ++b) {  // the first burst also fills the jitter buffer
    const auto end = b + 1 < bursts.size() ? bursts[b + 1] : Clock::time_point::max();
    const auto onset = std::ranges::find_if(onsets, [&](Clock::time_point t) { return t > bursts[b] && t < end; });
    if (onset != onsets.end()) {
      delays_ms.push_back(ms_between(bursts[b], *onset));
    }
  }
  return delays_ms;
}

void latency() {
  TestRelay relay;
  relay.add_member("tok-a", {.uid = 1, .name = "A"});
  relay.add_member("tok-b", {.uid = 2, .name = "B"});
  squadcomm::Settings studio;
  studio.profile = squadcomm::Profile::Studio;
  auto a_audio = squadcomm::test::one_headset();
  auto b_audio = squadcomm::test::one_headset();
  ClientRig a(&relay, "tok-a", studio, squadcomm::kSilenceLimitMs,
              std::make_unique<squadcomm::test::FakeAudioBackend>(a_audio));
  ClientRig b(&relay, "tok-b", studio, squadcomm::kSilenceLimitMs,
              std::make_unique<squadcomm::test::FakeAudioBackend>(b_audio));
  if (!join(a, relay, 1) || !join(b, relay, 2) || !vantor::test::eventually([&] {
        return !a_audio->live(squadcomm::AudioDirection::Capture).empty() &&
               !b_audio->live(squadcomm::AudioDirection::Playback).empty();
      })) {
    std::printf("the clients did not reach the relay\n");
    return;
  }
  squadcomm::test::Mouth mouth(a_audio);
  squadcomm::test::Ear ear(b_audio);
  print_delays("in lock step", lock_step(mouth, ear));
  print_delays("on real clocks", real_clocks(mouth, ear));
}

void idle_cpu() {
  TestRelay relay;
  relay.add_member("tok-a", {.uid = 1, .name = "A"});
  ClientRig a(&relay, "tok-a");
  if (!join(a, relay, 1)) {
    std::printf("the client did not reach the relay\n");
    return;
  }
  const double before = cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double used = cpu_seconds() - before;
  std::printf("one open link, nobody talking, over %.1f s: %.3f s of CPU (%.2f %% of one core)\n", wall, used,
              100.0 * used / wall);
}

}  // namespace

int main() {
  latency();
  idle_cpu();
  return 0;
}
