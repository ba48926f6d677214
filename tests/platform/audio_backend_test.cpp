#include "platform/audio_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_output.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace audio_backend_test {

using namespace std::chrono_literals;

// Feeds a named pipe with a 440 Hz tone at a quarter of full scale (48 kHz mono, 32-bit float) for
// as long as a reader holds it open, so the microphone never runs out of tone however late the test
// thread looks at it. Stops when the reader closes the pipe or on destruction.
class ToneFifo {
 public:
  explicit ToneFifo(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
      return;
    }
    writer_ = std::jthread([this](std::stop_token stop) { feed(stop); });
  }
  bool ok() const { return writer_.joinable(); }

 private:
  void feed(std::stop_token stop) {
    // A write to a pipe whose reader has gone must fail with EPIPE here, not end the program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    std::vector<float> tone(4800);  // a whole number of periods: 44 of them
    for (std::size_t i = 0; i < tone.size(); ++i) {
      tone[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    }
    int fd = -1;
    while (!stop.stop_requested() && fd < 0) {  // no reader yet: ENXIO
      fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {
        std::this_thread::sleep_for(1ms);
      }
    }
    const auto* bytes = reinterpret_cast<const char*>(tone.data());
    const std::size_t size = tone.size() * sizeof(float);
    std::size_t at = 0;
    while (fd >= 0 && !stop.stop_requested()) {
      const ssize_t written = ::write(fd, bytes + at, size - at);
      if (written > 0) {
        at = (at + static_cast<std::size_t>(written)) % size;
      } else if (written < 0 && errno == EAGAIN) {
        std::this_thread::sleep_for(1ms);
      } else {
        break;  // EPIPE: the reader is done
      }
    }
    if (fd >= 0) {
      ::close(fd);
    }
  }

  std::filesystem::path path_;
  std::jthread writer_;
};

// SDL's own disk driver stands in for a sound card: the microphone reads a file of samples and the
// speakers write one. The default devices take the voice pipeline's own configuration.
TEST(SystemAudioBackend, TheMicrophoneAndSpeakersRunOnTheDiskDriver) {
  test::TempDir dir;
  const auto input = dir.path() / "mic.raw";
  const auto output = dir.path() / "speakers.raw";
  ToneFifo tone(input);
  ASSERT_TRUE(tone.ok());
  test::ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILEIN", input.string());
  env.set("SDL_DISKAUDIOFILE", output.string());
  env.set("SDL_DISKAUDIODELAY", "1");

  const std::unique_ptr<AudioBackend> backend = system_audio_backend();
  const auto microphone = backend->default_device(AudioDirection::Capture);
  const auto speakers = backend->default_device(AudioDirection::Playback);
  ASSERT_TRUE(microphone && *microphone) << (microphone ? "no default microphone" : microphone.error());
  ASSERT_TRUE(speakers && *speakers) << (speakers ? "no default speakers" : speakers.error());
  EXPECT_EQ((*microphone)->spec.rate, 48000);
  EXPECT_EQ((*microphone)->spec.channels, 1);
  EXPECT_EQ((*microphone)->spec.format, SampleFormat::F32);
  EXPECT_EQ((*speakers)->spec.channels, 2);

  std::mutex heard_mutex;
  std::vector<float> heard;
  std::atomic<std::size_t> played{0};
  {
    auto capture = backend->open(AudioDirection::Capture, "", (*microphone)->spec, [&](std::span<std::byte> bytes) {
      std::vector<float> samples(bytes.size() / sizeof(float));
      std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
      std::lock_guard lock(heard_mutex);
      heard.insert(heard.end(), samples.begin(), samples.end());
    });
    ASSERT_TRUE(capture) << capture.error();
    auto playback = backend->open(AudioDirection::Playback, "", (*speakers)->spec, [&](std::span<std::byte> bytes) {
      std::ranges::fill(bytes, std::byte{0});
      played += bytes.size();
    });
    ASSERT_TRUE(playback) << playback.error();

    // A tenth of a second of tone; a loaded machine may need several waits for it.
    ASSERT_TRUE(test::eventually([&] {
      std::lock_guard lock(heard_mutex);
      return heard.size() >= 4800;
    }));
    EXPECT_TRUE(test::eventually([&] {
      std::error_code error;
      return played.load() > 0 && std::filesystem::file_size(output, error) > 0;
    }));
  }
  // The tone at a quarter of full scale: its RMS is a quarter over the square root of two.
  std::lock_guard lock(heard_mutex);
  double sum = 0;
  const std::span<const float> last(heard.end() - 4800, heard.end());
  for (const float sample : last) sum += double(sample) * sample;
  EXPECT_NEAR(std::sqrt(sum / double(last.size())), 0.25 / std::numbers::sqrt2, 0.02);
}

// Whatever the device's rate, a microphone hands over 20 ms at a time, the voice encoder's frame,
// rather than SDL's default 85 ms, and speakers take 10 ms, the voice mixer's block.
TEST(SystemAudioBackend, MicrophonesGive20MillisecondsAtATimeAndSpeakersTake10) {
  struct Case {
    const char* name;
    AudioDirection direction;
    AudioSpec spec;
    std::size_t bytes;  // of one callback
  };
  const Case cases[] = {
      {.name = "microphone at 48 kHz, mono",
       .direction = AudioDirection::Capture,
       .spec = {.rate = 48000, .channels = 1, .format = SampleFormat::F32, .format_name = "F32"},
       .bytes = 960 * sizeof(float)},
      {.name = "microphone at 44.1 kHz, stereo 16-bit",
       .direction = AudioDirection::Capture,
       .spec = {.rate = 44100, .channels = 2, .format = SampleFormat::S16, .format_name = "S16"},
       .bytes = 882 * 2 * sizeof(std::int16_t)},
      {.name = "speakers at 48 kHz, stereo",
       .direction = AudioDirection::Playback,
       .spec = {.rate = 48000, .channels = 2, .format = SampleFormat::F32, .format_name = "F32"},
       .bytes = 480 * 2 * sizeof(float)},
      {.name = "speakers at 96 kHz, stereo 32-bit",
       .direction = AudioDirection::Playback,
       .spec = {.rate = 96000, .channels = 2, .format = SampleFormat::S32, .format_name = "S32"},
       .bytes = 960 * 2 * sizeof(std::int32_t)},
  };
  test::TempDir dir;
  const auto input = dir.path() / "mic.raw";  // empty: the disk driver's microphone then gives silence
  std::ofstream(input).close();
  test::ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILEIN", input.string());
  env.set("SDL_DISKAUDIOFILE", (dir.path() / "speakers.raw").string());
  env.set("SDL_DISKAUDIODELAY", "1");
  const std::unique_ptr<AudioBackend> backend = system_audio_backend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex sizes_mutex;
    std::vector<std::size_t> sizes;
    auto stream = backend->open(c.direction, "", c.spec, [&](std::span<std::byte> bytes) {
      std::lock_guard lock(sizes_mutex);
      sizes.push_back(bytes.size());
    });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE(test::eventually([&] {
      std::lock_guard lock(sizes_mutex);
      return sizes.size() >= 3;
    }));
    stream->reset();  // SDL waits for a running callback before this returns
    std::lock_guard lock(sizes_mutex);
    EXPECT_EQ(std::ranges::count(sizes, c.bytes), static_cast<std::ptrdiff_t>(sizes.size()));
  }
}

}  // namespace audio_backend_test
}  // namespace vantor::platform
