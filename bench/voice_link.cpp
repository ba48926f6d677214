// Team voice through a relay: two voice clients in one channel of the test relay over TLS on
// loopback, in real time.
//
// - Mouth-to-ear latency: A speaks a 200 ms tone burst every 600 ms; the time from the burst's
//   first captured sample to the first sample of it in B's mixed output, as median and 95th
//   percentile. It holds a 20 ms capture frame, the link's turn, the relay, B's jitter buffer
//   (60 to 100 ms target) and one 10 ms mixing block; the device buffers of a real sound card
//   come on top. Goal: median under 120 ms.
// - The CPU of one open link with nobody talking, over 10 s (the process's CPU time, the idle
//   relay included), as a share of one core.
//
//   bench_voice_link

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "squadcomm/client.h"
#include "squadcomm/client_rig.h"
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

void latency() {
  TestRelay relay;
  relay.add_member("tok-a", {.uid = 1, .name = "A"});
  relay.add_member("tok-b", {.uid = 2, .name = "B"});
  ClientRig a(&relay, "tok-a");
  ClientRig b(&relay, "tok-b");
  if (!join(a, relay, 1) || !join(b, relay, 2)) {
    std::printf("the clients did not reach the relay\n");
    return;
  }
  squadcomm::test::Mouth mouth(a.client);
  squadcomm::test::Ear ear(b.client);
  std::vector<double> delays_ms;
  constexpr int kBursts = 30;
  constexpr int kTicksPerBurst = 60;  // 600 ms of 10 ms ticks; the first 20 carry the tone
  auto next = std::chrono::steady_clock::now();
  for (int burst = 0; burst < kBursts; ++burst) {
    const std::size_t start = ear.heard.size();
    std::optional<std::size_t> heard_at;
    for (int tick = 0; tick < kTicksPerBurst; ++tick) {
      if (tick % 2 == 0) {
        (void)mouth.frame(tick < 20);
      }
      // The burst's first sample is captured during the 20 ms before its frame goes out.
      ear.block();
      for (std::size_t i = ear.heard.size() - squadcomm::kMixBlock; !heard_at && i < ear.heard.size(); ++i) {
        if (std::abs(ear.heard[i]) > 0.02f) {
          heard_at = i;
        }
      }
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
    if (heard_at && burst > 0) {  // the first burst also fills the jitter buffer from nothing
      // The tone's first sample was captured 20 ms before its frame went out at the burst's start.
      delays_ms.push_back(static_cast<double>(*heard_at - start) / 48.0 + 20.0);
    }
  }
  if (delays_ms.empty()) {
    std::printf("mouth to ear: nothing heard\n");
    return;
  }
  std::ranges::sort(delays_ms);
  const auto at = [&](double q) { return delays_ms[static_cast<std::size_t>(q * (delays_ms.size() - 1))]; };
  std::printf("mouth to ear through the relay (%zu bursts): median %.1f ms, 95th percentile %.1f ms (goal: median "
              "under 120 ms)\n",
              delays_ms.size(), at(0.5), at(0.95));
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
