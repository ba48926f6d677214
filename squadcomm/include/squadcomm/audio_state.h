#pragma once

// The one record through which the audio pipeline's threads meet: the speaker mixer, the capture
// queue, the device state the window shows and the input meter. Shared by reference counting
// between the voice client, the encode thread, the audio device thread, the device callbacks and
// the relay links. Each part has its own lock; every holder takes one at a time, and none is held
// across a wait (other than the capture wait) or a call into the device layer.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "squadcomm/mixer.h"
#include "squadcomm/sample_queue.h"

namespace squadcomm {

// At most 500 ms of audio waits for the encoder; older audio is dropped.
inline constexpr std::size_t kCaptureQueueCap = 24'000;

// The pipeline's one time base: whole milliseconds since the audio state was created, plus one,
// so that it never reads 0 and 0 can mean "never" in every stamp taken from it.
class AudioClock {
 public:
  explicit AudioClock(const vantor::Clock& clock);

  [[nodiscard]] std::uint64_t now_ms() const;

 private:
  const vantor::Clock& clock_;
  vantor::Clock::Instant started_at_;
};

struct AudioState {
  // `clock` must outlive the record; tests hand in a clock they move by hand.
  explicit AudioState(const vantor::Clock& clock = vantor::system_clock()) : clock(clock) {}

  AudioClock clock;

  std::mutex mixer_mutex;
  Mixer mixer;

  // Captured microphone audio, mono 48 kHz, oldest first; never more than 24000 samples, the
  // ring's whole storage from the start.
  std::mutex capture_mutex;
  SampleQueue capture_queue{kCaptureQueueCap};
  // Notified when an append leaves a whole frame queued, which is all its one waiter waits for.
  std::condition_variable capture_wake;

  // "Microphone: " or "Speakers: " and the reason; empty when there is no problem.
  std::mutex problem_mutex;
  std::string device_problem;

  std::mutex devices_mutex;
  std::vector<std::string> input_devices;
  std::vector<std::string> output_devices;

  // The last processed frame's level and the threshold in use, both in dB.
  std::mutex level_mutex;
  float input_level_db = -100.0f;
  std::mutex threshold_mutex;
  float threshold_db = -45.0f;

  std::atomic<bool> input_open{false};
  std::atomic<bool> output_open{false};
};

// A speaker counts as talking for this long after its last packet.
inline constexpr std::uint64_t kSpeakingHoldMs = 300;

// The speakers heard in the last 300 ms with their meter levels (0 to 1), the player's own
// loopback voice left out. The caller holds the mixer lock.
[[nodiscard]] std::vector<std::pair<std::uint32_t, float>> speaking_list(const Mixer& mixer, std::uint64_t now_ms);

}  // namespace squadcomm
