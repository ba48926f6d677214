// Frames the relay link's audio queue drops while the player holds push-to-talk, by the size of
// the microphone's buffers: SDL's default of 4096 frames (85 ms at 48 kHz, what the voice streams
// were opened with before) against 10 ms and the device layer's 20 ms (one encoder frame).
//
// A voice client joins a channel of the test relay over TLS on loopback; its microphone (the
// scripted audio backend, 48 kHz stereo) is played by a thread of its own as a sound card does,
// one buffer of a tone per buffer period on the steady clock, while push-to-talk is held for the
// measuring time. The figure is the client's `packets_dropped` over the packets the encoder made
// in that hold, for each buffer size; goal: none dropped. The drops come when the machine is busy
// (the link thread waits for a core while the encoder works through a burst of frames), so the
// load average is printed beside each figure, and `busy` threads that only spin can be added to
// stand in for a running game.
//
//   bench_voice_drops [seconds] [busy]     (10 s, no busy threads unless told)

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_backend.h"
#include "squadcomm/client.h"
#include "squadcomm/client_rig.h"
#include "squadcomm/fake_audio.h"
#include "squadcomm/talk_rig.h"
#include "support/eventually.h"
#include "support/machine.h"
#include "support/test_relay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantor::bench::load_average;

constexpr std::int64_t kServer = 77;
constexpr std::int64_t kChannel = 5;

struct Hold {
  std::uint64_t made = 0;
  std::uint64_t dropped = 0;
  std::string load;
};

// Holds push-to-talk for `how_long` while the microphone hands over `frames` at a time.
Hold hold(squadcomm::test::ClientRig& rig, squadcomm::test::FakeAudio& audio, std::size_t frames,
          std::chrono::seconds how_long) {
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / squadcomm::kSampleRate));
  const squadcomm::ClientSnapshot before = squadcomm::client_snapshot(rig.client);
  squadcomm::set_ptt_held(rig.client, true);
  std::vector<float> buffer(2 * frames);
  double phase = 0;
  const auto end = Clock::now() + how_long;
  for (auto next = Clock::now(); next < end; next += period) {
    std::this_thread::sleep_until(next);
    for (std::size_t i = 0; i < frames; ++i) {
      const auto v = static_cast<float>(0.25 * std::sin(phase));
      phase = std::fmod(phase + 2 * std::numbers::pi * 440.0 / squadcomm::kSampleRate, 2 * std::numbers::pi);
      buffer[2 * i] = v;
      buffer[2 * i + 1] = v;
    }
    for (const auto& stream : audio.live(squadcomm::AudioDirection::Capture)) {
      stream->feed(std::span<float>(buffer));
    }
  }
  squadcomm::set_ptt_held(rig.client, false);
  std::this_thread::sleep_for(200ms);  // the last frames through the encoder and the link
  const squadcomm::ClientSnapshot after = squadcomm::client_snapshot(rig.client);
  const std::uint64_t dropped = after.packets_dropped - before.packets_dropped;
  const std::uint64_t made =
      after.packets_sent - before.packets_sent + after.packets_late - before.packets_late + dropped;
  return Hold{.made = made, .dropped = dropped, .load = load_average()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds how_long(argc > 1 ? std::atoi(argv[1]) : 10);
  const int busy = argc > 2 ? std::atoi(argv[2]) : 0;

  vantor::test::TestRelay relay;
  relay.add_member("tok-a", {.uid = 1, .name = "A"});
  squadcomm::Settings settings;
  settings.mode = squadcomm::TalkMode::PushToTalk;
  auto audio = squadcomm::test::one_headset();
  squadcomm::test::ClientRig rig(&relay, "tok-a", settings, squadcomm::kSilenceLimitMs,
                                 std::make_unique<squadcomm::test::FakeAudioBackend>(audio));
  squadcomm::join_voice_channel(rig.client, kServer, kChannel);
  if (!vantor::test::eventually([&] {
        return relay.channel_of(1) == kChannel && !audio->live(squadcomm::AudioDirection::Capture).empty();
      })) {
    std::printf("the client did not reach the relay\n");
    return 1;
  }

  vantor::bench::BusyCores busy_cores(busy);

  std::printf("push-to-talk held %lld s with a tone, %d busy threads beside it:\n",
              static_cast<long long>(how_long.count()), busy);
  struct Buffer {
    const char* name;
    std::size_t frames;
  };
  const Buffer buffers[] = {
      {"SDL's default, 4096 frames (85 ms)", 4096},
      {"10 ms", 480},
      {"the device layer's, 20 ms", static_cast<std::size_t>(vantor::platform::stream_buffer_frames(
                                        squadcomm::AudioDirection::Capture, squadcomm::kSampleRate))},
  };
  for (const Buffer& b : buffers) {
    const Hold h = hold(rig, *audio, b.frames, how_long);
    std::printf("  microphone buffers of %-36s %4llu of %4llu frames dropped (%5.1f %%)   (goal: none; load %s)\n",
                b.name, static_cast<unsigned long long>(h.dropped), static_cast<unsigned long long>(h.made),
                h.made == 0 ? 0.0 : 100.0 * static_cast<double>(h.dropped) / static_cast<double>(h.made),
                h.load.c_str());
  }
  busy_cores.stop();
  return 0;
}
