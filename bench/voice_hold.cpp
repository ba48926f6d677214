// A long push-to-talk hold between two voice clients on a real sound server: a private
// PulseAudio daemon (support/pulse_server.h), SDL on its PulseAudio driver, the test relay over
// TLS on loopback.
//
// A holds push-to-talk for the whole run and speaks into the room: the bench plays a 200 ms tone
// burst every 600 ms into the "room" sink, whose monitor is the microphone ("mic") both clients
// record from; B, in the same channel with push-to-talk never pressed, plays what it hears to
// "speakers", and the bench records the speakers' monitor ("Ear"). Printed:
// - mouth to ear: from a burst's first sample handed to the room to its first sound in the
//   speakers' monitor, by the steady clock, for the first and the last bursts of the hold (the
//   end should be within a frame, 20 ms, of the start: a delay that grows through a hold is a
//   fault). It holds the bench's own two streams to and from the server besides the voice path;
// - frames lost: A's frames dropped before its link, and B's frames refused as late or
//   discarded by its jitter buffer;
// - silent blocks: 10 ms blocks of the speakers' monitor inside a burst (after its first sound,
//   before its length is over) that carry no sound.
// Before the hold, single bursts after a rest of B's speakers (nothing played for longer than 3 s,
// so their stream is closed), A pressing the key as each burst starts: whether they are heard
// whole and how late. Each run is printed with the load average; `busy` threads that only spin
// can be added to stand in for a running game (one per core makes every core busy).
//
//   bench_voice_hold [seconds] [busy]     (60 s, no busy threads unless told)

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "client_core.h"
#include "platform/audio_output.h"
#include "squadcomm/audio_state.h"
#include "squadcomm/client.h"
#include "squadcomm/client_rig.h"
#include "squadcomm/jitter.h"
#include "squadcomm/mixer.h"
#include "support/eventually.h"
#include "support/machine.h"
#include "support/pulse_server.h"
#include "support/test_relay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantor::platform::AudioDirection;
using vantor::platform::AudioSpec;
using vantor::platform::SampleFormat;

constexpr std::int64_t kServer = 77;
constexpr std::int64_t kChannel = 5;
constexpr int kRate = 48000;
constexpr int kBurstSamples = kRate / 5;       // 200 ms
constexpr int kPeriodSamples = kRate * 3 / 5;  // a burst every 600 ms
constexpr int kBlock = kRate / 100;            // 10 ms
constexpr float kSoundRms = 0.02f;
constexpr int kRestedBursts = 8;

// The room's speaker: bursts of a tone, each burst's start noted by the steady clock when its
// first sample is handed to the server.
struct Mouth {
  std::mutex mutex;
  std::vector<Clock::time_point> bursts;
  std::int64_t at = 0;  // samples played
  std::atomic<bool> speaking{false};

  void fill(std::span<float> out) {
    const auto now = Clock::now();
    for (float& sample : out) {
      const std::int64_t in_period = at % kPeriodSamples;
      const bool talking = speaking.load(std::memory_order_relaxed);
      if (talking && in_period == 0) {
        std::lock_guard lock(mutex);
        bursts.push_back(now);
      }
      const bool on = talking && in_period < kBurstSamples;
      sample = on ? static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(at) / kRate))
                  : 0.0f;
      ++at;
    }
  }
};

// The speakers' monitor: the first sound after a pause is a burst's arrival; the 10 ms blocks of
// each burst's length after it are counted, and those without sound.
struct Ear {
  std::mutex mutex;
  std::vector<Clock::time_point> onsets;
  std::vector<float> block;
  int quiet_blocks = 100;  // blocks without sound in a row
  int burst_blocks_left = 0;
  std::uint64_t burst_blocks = 0;
  std::uint64_t silent_blocks = 0;

  void take(std::span<const float> in) {
    const auto now = Clock::now();
    for (float sample : in) {
      block.push_back(sample);
      if (block.size() < kBlock) {
        continue;
      }
      float sum = 0;
      for (float s : block) sum += s * s;
      const bool sound = std::sqrt(sum / kBlock) > kSoundRms;
      block.clear();
      std::lock_guard lock(mutex);
      if (burst_blocks_left > 0) {
        --burst_blocks_left;
        ++burst_blocks;
        silent_blocks += sound ? 0 : 1;
      } else if (sound && quiet_blocks >= 20) {
        onsets.push_back(now);
        burst_blocks_left = kBurstSamples / kBlock - 2;  // the first block is this one; the last may straddle
      }
      quiet_blocks = sound ? 0 : quiet_blocks + 1;
    }
  }
};

// What B's jitter buffer for A holds now: its target delay and jitter estimate, the frames
// buffered and the adjustments made.
struct BufferLook {
  std::uint64_t target_ms = 0;
  double jitter_ms = 0;
  std::size_t buffered = 0;
  std::uint64_t shed = 0;
  std::uint64_t stretched = 0;
};

BufferLook look_at(squadcomm::test::ClientRig& rig, std::uint32_t speaker) {
  squadcomm::AudioState& audio = *rig.client->audio;
  std::lock_guard lock(audio.mixer_mutex);
  const auto it = audio.mixer.speakers.find(speaker);
  if (it == audio.mixer.speakers.end()) {
    return {};
  }
  const squadcomm::JitterBuffer& jitter = it->second.jitter;
  return {jitter.target_delay_ms(), jitter.jitter_ms(), jitter.buffered(), jitter.trimmed(), jitter.stretched()};
}

void print_look(const char* when, const BufferLook& look) {
  std::printf(
      "  B's jitter buffer %s: target %llu ms (jitter %.1f ms), %zu frames buffered, %llu shed, %llu stretched\n", when,
      static_cast<unsigned long long>(look.target_ms), look.jitter_ms, look.buffered,
      static_cast<unsigned long long>(look.shed), static_cast<unsigned long long>(look.stretched));
}

// The delay from each burst of `mouth` from `first` on to the first onset the ear heard after it
// (and before the next burst), in ms; bursts never heard are left out.
std::vector<double> burst_delays(Mouth& mouth, Ear& ear, std::size_t first = 0) {
  std::scoped_lock lock(mouth.mutex, ear.mutex);
  std::vector<double> delays;
  std::size_t o = 0;
  for (std::size_t i = first; i < mouth.bursts.size(); ++i) {
    const auto next = i + 1 < mouth.bursts.size() ? mouth.bursts[i + 1] : Clock::time_point::max();
    while (o < ear.onsets.size() && ear.onsets[o] < mouth.bursts[i]) ++o;
    if (o < ear.onsets.size() && ear.onsets[o] < next) {
      delays.push_back(std::chrono::duration<double, std::milli>(ear.onsets[o] - mouth.bursts[i]).count());
    }
  }
  return delays;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds how_long(argc > 1 ? std::atoi(argv[1]) : 60);
  const int busy = argc > 2 ? std::atoi(argv[2]) : 0;

  const vantor::bench::PulseServer pulse;
  if (!pulse.running()) {
    std::printf("no PulseAudio server: %s\n", pulse.problem().c_str());
    return 1;
  }
  for (const auto& [name, value] : pulse.sdl_env()) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  vantor::test::TestRelay relay;
  relay.add_member("tok-a", {.uid = 1, .name = "A"});
  relay.add_member("tok-b", {.uid = 2, .name = "B"});
  squadcomm::Settings settings;
  settings.mode = squadcomm::TalkMode::PushToTalk;
  settings.profile = squadcomm::Profile::Studio;  // a tone is no noise to suppress
  squadcomm::test::ClientRig a(&relay, "tok-a", settings, squadcomm::kSilenceLimitMs,
                               vantor::platform::system_audio_backend());
  squadcomm::test::ClientRig b(&relay, "tok-b", settings, squadcomm::kSilenceLimitMs,
                               vantor::platform::system_audio_backend());
  squadcomm::join_voice_channel(a.client, kServer, kChannel);
  squadcomm::join_voice_channel(b.client, kServer, kChannel);
  const auto live = [](squadcomm::test::ClientRig& rig) {
    const squadcomm::ClientSnapshot snapshot = squadcomm::client_snapshot(rig.client);
    return snapshot.input_live && snapshot.output_live;
  };
  if (!vantor::test::eventually(
          [&] { return relay.channel_of(1) == kChannel && relay.channel_of(2) == kChannel && live(a) && live(b); },
          20s)) {
    std::printf("the clients did not reach the relay with their devices open\n");
    return 1;
  }

  Mouth mouth;
  Ear ear;
  const AudioSpec mono{.rate = kRate, .channels = 1, .format = SampleFormat::F32, .format_name = "F32"};
  auto room =
      vantor::platform::open_audio_stream(AudioDirection::Playback, "Room", mono, [&](std::span<std::byte> bytes) {
        mouth.fill(std::span<float>(reinterpret_cast<float*>(bytes.data()), bytes.size() / sizeof(float)));
      });
  auto monitor =
      vantor::platform::open_audio_stream(AudioDirection::Capture, "Ear", mono, [&](std::span<std::byte> bytes) {
        ear.take(std::span<const float>(reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)));
      });
  if (!room || !monitor) {
    std::printf("the bench's own streams didn't open: %s; the server's devices:\n",
                (!room ? room.error() : monitor.error()).c_str());
    for (const AudioDirection direction : {AudioDirection::Playback, AudioDirection::Capture}) {
      const auto names = vantor::platform::audio_devices(direction);
      for (const auto& name : names ? *names : std::vector<std::optional<std::string>>{}) {
        std::printf("  %s\n", name.value_or("?").c_str());
      }
    }
    return 1;
  }

  vantor::bench::BusyCores busy_cores(busy);

  // First, bursts after a rest: A presses the key as the burst starts, once B's speakers have had
  // nothing to play for longer than their rest; the first packet opens them again.
  std::vector<double> rested;
  int rests = 0;
  std::uint64_t rested_silent = 0;
  std::uint64_t rested_blocks = 0;
  for (int i = 0; i < kRestedBursts; ++i) {
    std::this_thread::sleep_for(4500ms);
    {
      std::lock_guard lock(b.client->audio->mixer_mutex);
      rests += b.client->audio->mixer.speakers_resting ? 1 : 0;
    }
    const std::size_t first = mouth.bursts.size();
    std::uint64_t silent_before = 0;
    std::uint64_t blocks_before = 0;
    {
      std::lock_guard lock(ear.mutex);
      silent_before = ear.silent_blocks;
      blocks_before = ear.burst_blocks;
    }
    {
      std::lock_guard lock(mouth.mutex);
      mouth.at = (mouth.at / kPeriodSamples + 1) * kPeriodSamples;
    }
    squadcomm::set_ptt_held(a.client, true);
    mouth.speaking = true;
    std::this_thread::sleep_for(300ms);
    mouth.speaking = false;
    std::this_thread::sleep_for(300ms);
    squadcomm::set_ptt_held(a.client, false);
    std::this_thread::sleep_for(500ms);  // the burst through to the ear
    const std::vector<double> heard = burst_delays(mouth, ear, first);
    rested.insert(rested.end(), heard.begin(), heard.end());
    std::lock_guard lock(ear.mutex);
    rested_silent += ear.silent_blocks - silent_before;
    rested_blocks += ear.burst_blocks - blocks_before;
  }
  std::vector<double> rested_sorted = rested;
  std::ranges::sort(rested_sorted);
  {
    std::lock_guard lock(ear.mutex);
    ear.silent_blocks = 0;
    ear.burst_blocks = 0;
  }

  const std::size_t hold_first = mouth.bursts.size();
  const squadcomm::ClientSnapshot a_before = squadcomm::client_snapshot(a.client);
  const squadcomm::ClientSnapshot b_before = squadcomm::client_snapshot(b.client);
  squadcomm::set_ptt_held(a.client, true);
  std::this_thread::sleep_for(300ms);  // the link's first frames
  {
    std::lock_guard lock(mouth.mutex);
    mouth.at = (mouth.at / kPeriodSamples + 1) * kPeriodSamples;  // the next burst starts a period
  }
  mouth.speaking = true;
  std::this_thread::sleep_for(3s);
  const BufferLook early = look_at(b, 1);
  std::this_thread::sleep_for(how_long - 3s);
  const BufferLook late = look_at(b, 1);
  mouth.speaking = false;
  std::this_thread::sleep_for(1s);  // the last burst through
  squadcomm::set_ptt_held(a.client, false);
  const std::string load = vantor::bench::load_average();
  busy_cores.stop();
  const squadcomm::ClientSnapshot a_after = squadcomm::client_snapshot(a.client);
  const squadcomm::ClientSnapshot b_after = squadcomm::client_snapshot(b.client);

  const std::vector<double> delays = burst_delays(mouth, ear, hold_first);
  const std::size_t bursts = mouth.bursts.size() - hold_first;
  std::printf("push-to-talk held %lld s on PulseAudio, %d busy threads beside it (load %s):\n",
              static_cast<long long>(how_long.count()), busy, load.c_str());
  if (delays.size() < 10) {
    std::printf("  only %zu of %zu bursts heard\n", delays.size(), bursts);
    return 1;
  }
  const std::vector<double> first(delays.begin(), delays.begin() + 5);
  const std::vector<double> last(delays.end() - 5, delays.end());
  std::vector<double> sorted = delays;
  std::ranges::sort(sorted);
  if (rested_sorted.empty()) {
    std::printf("  after a rest: none of %d bursts heard\n", kRestedBursts);
  } else {
    std::printf(
        "  after a rest (B's speakers resting before %d of %d): %zu bursts heard, %.1f to %.1f ms, %llu of %llu "
        "blocks inside them silent\n",
        rests, kRestedBursts, rested_sorted.size(), rested_sorted.front(), rested_sorted.back(),
        static_cast<unsigned long long>(rested_silent), static_cast<unsigned long long>(rested_blocks));
  }
  std::printf(
      "  mouth to ear: start %.1f ms, end %.1f ms (median of the first and last 5 bursts; goal: end within 20 ms "
      "of start)\n",
      median(first), median(last));
  std::printf("                all %zu of %zu bursts heard: min %.1f, median %.1f, p95 %.1f, max %.1f ms\n",
              delays.size(), bursts, sorted.front(), sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100],
              sorted.back());
  const std::uint64_t made = a_after.packets_sent - a_before.packets_sent;
  std::printf("  frames lost: %llu dropped before A's link (of %llu sent), %llu late or discarded at B\n",
              static_cast<unsigned long long>(a_after.packets_dropped - a_before.packets_dropped),
              static_cast<unsigned long long>(made),
              static_cast<unsigned long long>(b_after.packets_late - b_before.packets_late + b_after.packets_discarded -
                                              b_before.packets_discarded));
  print_look("3 s in", early);
  print_look("at the end", late);
  std::printf("  silent blocks: %llu of %llu ten-millisecond blocks inside bursts\n",
              static_cast<unsigned long long>(ear.silent_blocks), static_cast<unsigned long long>(ear.burst_blocks));
  return 0;
}
