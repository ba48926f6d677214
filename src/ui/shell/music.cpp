/*
 * Plays the looping theme on a background thread whose volume the window sets through a channel.
 * start_music checks the environment, opens a volume channel and starts the thread running
 * music_thread. The window keeps a ChannelMusicHandle that sends volumes; when the handle is
 * destroyed it drops the sender, which ends the thread's loop, then waits a bounded time on the
 * shared Finish. music_thread opens the sound output only when the volume first rises above zero,
 * fades toward each target step by step, and pauses at zero. ThemeOutput applies the gain on the
 * audio thread.
 */
#include "ui/shell/music.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/crash.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/audio_output.h"
#include "platform/thread.h"
#include "ui/kit/assets.h"
#include "ui/shell/theme_loop.h"

namespace vantor::ui {
namespace {

using Clock = std::chrono::steady_clock;

// Thirty steps at one per 20 ms make a full fade between 0 and 1 take about 600 ms.
constexpr float kFadeStep = 1.0f / 30.0f;
constexpr auto kFadeInterval = std::chrono::milliseconds(20);
// How long the window waits at its end for the thread to stop the sound.
constexpr auto kStopWait = std::chrono::seconds(2);

// The theme on an SDL output stream. The gain moves in a ramp over one buffer so that a fade
// step doesn't click.
class ThemeOutput final : public MusicOutput {
 public:
  explicit ThemeOutput(LoopingVorbis theme) : theme_(std::move(theme)) {}

  std::expected<void, std::string> open() {
    auto playback = platform::open_default_playback(theme_.sample_rate(), theme_.channels(),
                                                    [this](std::span<float> samples) { fill(samples); });
    if (!playback) {
      return std::unexpected(playback.error());
    }
    playback_ = std::move(*playback);
    return {};
  }

  void set_volume(float volume) override { volume_.store(volume, std::memory_order_relaxed); }
  // playback_ is set only by a successful open(), so these calls need that first.
  void set_paused(bool paused) override { playback_->set_paused(paused); }
  bool paused() const override { return playback_->paused(); }

 private:
  // On the audio thread.
  void fill(std::span<float> samples) {
    theme_.read(samples);
    const float target = volume_.load(std::memory_order_relaxed);
    const std::size_t channels = static_cast<std::size_t>(theme_.channels());
    const std::size_t frames = samples.size() / channels;
    if (frames == 0) {
      return;
    }
    // The gain ramps linearly across the buffer. From 0.5 to 0.6 over 100 frames the step is
    // 0.001, so the first frame gets 0.501 and the last 0.6.
    const float step = (target - applied_) / static_cast<float>(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      const float gain = applied_ + step * static_cast<float>(f + 1);
      for (std::size_t c = 0; c < channels; ++c) {
        // Samples are interleaved: channel c of frame f is at f × channels + c.
        samples[f * channels + c] *= gain;
      }
    }
    applied_ = target;
  }

  LoopingVorbis theme_;
  // Written by the music thread and read by the audio thread; relaxed order is enough because only
  // this one value passes between them.
  std::atomic<float> volume_{0.0f};
  float applied_ = 0.0f;  // audio thread only
  // Last, so that it goes first: closing the device stops the callbacks that use the rest.
  std::unique_ptr<platform::AudioPlayback> playback_;
};

// The handle the window holds: sends changes, and at its end closes the channel and waits, with
// a bound, for the thread to stop.
class ChannelMusicHandle final : public MusicHandle {
 public:
  // Shared between the thread and the handle, so it outlives whichever ends first, including a
  // detached thread.
  struct Finish {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };

  ChannelMusicHandle(std::optional<VolumeSender> sender, std::thread thread, std::shared_ptr<Finish> finish)
      : sender_(std::move(sender)), thread_(std::move(thread)), finish_(std::move(finish)) {}
  ChannelMusicHandle(const ChannelMusicHandle&) = delete;
  ChannelMusicHandle& operator=(const ChannelMusicHandle&) = delete;

  ~ChannelMusicHandle() override {
    // Dropping the sender closes the channel, which is what makes the thread's receive return
    // Closed and its loop end.
    sender_.reset();
    // A handle from music_handle has no thread and a null finish_, so it returns here without
    // touching either.
    if (!thread_.joinable()) {
      return;
    }
    bool done = false;
    {
      std::unique_lock lock(finish_->mutex);
      // The predicate also covers a notify that came before the wait began.
      done = finish_->done_changed.wait_for(lock, kStopWait, [this] { return finish_->done; });
    }
    if (done) {
      thread_.join();
    } else {
      log_warn("music: the player didn't stop in time");
      // Detaching lets the window close anyway; the thread keeps its own reference to the Finish.
      thread_.detach();
    }
  }

  void set_volume(float volume) override {
    // A repeated volume is not sent again. has_last_ makes sure the very first value is sent even
    // if it is 0.
    if (has_last_ && last_ == volume) {
      return;
    }
    has_last_ = true;
    last_ = volume;
    // After a failed send the sender is dropped, and later volumes are ignored.
    if (sender_ && !sender_->send(volume)) {
      sender_.reset();
    }
  }

 private:
  std::optional<VolumeSender> sender_;
  std::thread thread_;
  std::shared_ptr<Finish> finish_;
  bool has_last_ = false;
  float last_ = 0.0f;
};

bool switches_off(const std::optional<std::string>& value) {
  // A value switches music off when it is non-empty, not "0" and valid UTF-8: "1" turns music off,
  // while "" or "0" leave it on.
  return value && !value->empty() && *value != "0" && is_valid_utf8(*value);
}

}  // namespace

std::expected<std::unique_ptr<MusicOutput>, std::string> open_theme_output() {
  auto theme = LoopingVorbis::open(assets::theme());
  if (!theme) {
    return std::unexpected("the theme doesn't decode: " + theme.error());
  }
  auto output = std::make_unique<ThemeOutput>(std::move(*theme));
  if (auto opened = output->open(); !opened) {
    return std::unexpected(opened.error());
  }
  return output;
}

bool music_disabled(const platform::EnvLookup& env) {
  return switches_off(env("VANTOR_NO_MUSIC")) || switches_off(env("VUZIZU_NO_MUSIC"));
}

void music_thread(VolumeReceiver volumes, const OpenMusicOutput& open_output) {
  float target = 0.0f;
  float current = 0.0f;
  std::unique_ptr<MusicOutput> output;
  for (;;) {
    std::optional<Clock::time_point> deadline;
    // A deadline is set only while the volume is off target, so each 20 ms timeout advances the
    // fade by one step.
    if (std::fabs(current - target) > 0.0001f) {
      deadline = Clock::now() + kFadeInterval;
    }
    const VolumeReceiver::Received got = volumes.receive(deadline);
    // The output, if one was opened, is destroyed when this function returns.
    if (got.kind == VolumeReceiver::Received::Kind::Closed) {
      break;
    }
    if (got.kind == VolumeReceiver::Received::Kind::Value) {
      // NaN counts as silence.
      target = std::isnan(got.value) ? 0.0f : std::clamp(got.value, 0.0f, 1.0f);
    }
    // The device is opened only once some volume above zero is asked for, so a silent window never
    // opens it. Failing to open it ends the thread.
    if (target > 0.0f && !output) {
      auto opened = open_output();
      if (!opened) {
        log_warn("music: no sound device (" + opened.error() + "); silent");
        return;
      }
      output = std::move(*opened);
      log_info("music: playing the theme on the default sound device");
    }
    if (!output) {
      continue;
    }
    // One step per pass, toward the target without passing it: from 0 to 1 the volume goes 1/30,
    // 2/30, … and reaches 1 after 30 passes. A pass happens on each timeout and on each received
    // value.
    current = target > current ? std::min(current + kFadeStep, target) : std::max(current - kFadeStep, target);
    output->set_volume(current);
    // At zero the stream is paused, and it resumes once the volume rises again.
    if (current <= 0.0f && !output->paused()) {
      output->set_paused(true);
    } else if (current > 0.0f && output->paused()) {
      output->set_paused(false);
    }
  }
}

std::unique_ptr<MusicHandle> music_handle(std::optional<VolumeSender> sender) {
  // A handle with no thread; with no sender, its set_volume sends nothing.
  return std::make_unique<ChannelMusicHandle>(std::move(sender), std::thread(), nullptr);
}

std::unique_ptr<MusicHandle> start_music(const platform::EnvLookup& env, OpenMusicOutput open_output) {
  if (music_disabled(env)) {
    log_info("music: off (VANTOR_NO_MUSIC)");
    return music_handle(std::nullopt);
  }
  auto [sender, receiver] = volume_channel();
  auto finish = std::make_shared<ChannelMusicHandle::Finish>();
  std::thread thread;
  // Starting a std::thread throws std::system_error when the system cannot create it; music then
  // stays off and the launcher goes on.
  try {
    thread = std::thread([receiver = std::move(receiver), open_output = std::move(open_output), finish]() mutable {
      // A bug ends only the music; the finish below still lets the window close.
      run_thread_body([&] {
        platform::set_current_thread_name("music");
        music_thread(std::move(receiver), open_output);
      });
      {
        // done is set under the lock before the notify, so the handle's wait predicate sees it.
        std::lock_guard lock(finish->mutex);
        finish->done = true;
      }
      finish->done_changed.notify_all();
    });
  } catch (const std::system_error& e) {
    log_warn(std::string("music: no thread (") + e.what() + "); silent");
    return music_handle(std::nullopt);
  }
  return std::make_unique<ChannelMusicHandle>(std::move(sender), std::move(thread), std::move(finish));
}

std::unique_ptr<MusicHandle> start_music() {
  return start_music(platform::process_environment(), open_theme_output);
}

}  // namespace vantor::ui
