/*
 * Tests the launcher's music: music_disabled reads two variables through an EnvLookup, and
 * start_music returns a handle whose set_volume values go over a volume channel to a music thread
 * that opens its output through the opener it was given, fades, pauses and resumes it.
 * RecordingOutput wraps a real playback stream on SDL's dummy driver and records the volumes,
 * pauses and frames the thread asks for, with table standing in for the environment. Last, the
 * embedded Vorbis theme is decoded and checked to loop without a gap.
 */
#include "ui/shell/music.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "platform/audio_output.h"
#include "support/eventually.h"
#include "support/log_mark.h"
#include "support/scoped_env.h"
#include "ui/kit/assets.h"
#include "ui/shell/theme_loop.h"

namespace vantor::ui {
namespace music_test {

using namespace std::chrono_literals;

// Looks names up in a fixed map owned by the lambda instead of the process environment, so each
// case sees only the variables it lists.
platform::EnvLookup table(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

TEST(MusicDisabled, FollowsTheTwoVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    bool disabled;
  };
  // Under VANTOR_NO_MUSIC only "0" and the empty string leave music on ("00", "false" and " 0"
  // turn it off), and a value that isn't UTF-8 counts as unset; VUZIZU_NO_MUSIC turns it off even
  // when the first variable says "0".
  const Case cases[] = {
      {{}, false},
      {{{"VANTOR_NO_MUSIC", "0"}}, false},
      {{{"VANTOR_NO_MUSIC", ""}}, false},
      {{{"VANTOR_NO_MUSIC", "1"}}, true},
      {{{"VANTOR_NO_MUSIC", "00"}}, true},
      {{{"VANTOR_NO_MUSIC", "false"}}, true},
      {{{"VANTOR_NO_MUSIC", " 0"}}, true},
      {{{"VANTOR_NO_MUSIC", "\xff"}}, false},  // not valid UTF-8: as if unset
      {{{"VANTOR_NO_MUSIC", "0"}, {"VUZIZU_NO_MUSIC", "1"}}, true},
      {{{"VUZIZU_NO_MUSIC", "yes"}}, true},
      {{{"VUZIZU_NO_MUSIC", "0"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(music_disabled(table(c.env)), c.disabled) << (c.env.empty() ? "(none)" : c.env.begin()->second);
  }
}

TEST(MusicStart, OffByTheSecondVariableNamesTheFirstAndOpensNothing) {
  test::LogMark mark;
  // The opener counts its calls; with music off it must never be called.
  int opens = 0;
  auto handle = start_music(table({{"VANTOR_NO_MUSIC", "0"}, {"VUZIZU_NO_MUSIC", "1"}}),
                            [&opens]() -> std::expected<std::unique_ptr<MusicOutput>, std::string> {
                              ++opens;
                              return std::unexpected(std::string("unused"));
                            });
  // A disabled start still gives a handle, so callers use it the same way either way.
  ASSERT_NE(handle, nullptr);
  handle->set_volume(1.0f);
  handle.reset();
  EXPECT_EQ(mark.count("music: off (VANTOR_NO_MUSIC)"), 1);
  EXPECT_EQ(opens, 0);
}

TEST(MusicHandle, SendsOnlyChanges) {
  auto [sender, receiver] = volume_channel();
  auto handle = music_handle(std::move(sender));
  // A hundred frames at 0.5 send a single value: the handle only sends what differs from what it
  // sent last.
  for (int frame = 0; frame < 100; ++frame) {
    handle->set_volume(0.5f);
  }
  handle->set_volume(0.25f);
  handle->set_volume(0.25f);
  handle->set_volume(NAN);  // never equal to itself: sent each time
  handle->set_volume(NAN);
  handle.reset();
  std::vector<float> got;
  // With the handle gone, the loop takes what was queued and stops at the first result that isn't
  // a value.
  for (auto r = receiver.receive(std::nullopt); r.kind == VolumeReceiver::Received::Kind::Value;
       r = receiver.receive(std::nullopt)) {
    got.push_back(r.value);
  }
  // Four sends: 0.5, 0.25 and the two NaNs.
  ASSERT_EQ(got.size(), 4U);
  EXPECT_EQ(got[0], 0.5f);
  EXPECT_EQ(got[1], 0.25f);
  EXPECT_TRUE(std::isnan(got[2]) && std::isnan(got[3]));
}

// SDL's dummy driver: a real audio thread that pulls samples in real time and plays nothing.
class MusicOnDummyAudio : public ::testing::Test {
 protected:
  // Set before any test body runs, so every stream the tests open is on the dummy driver.
  MusicOnDummyAudio() { env_.set("SDL_AUDIODRIVER", "dummy"); }
  test::ScopedEnv env_;
};

// A real playback stream that counts the frames it was asked for, and records what the music
// thread does to it.
class RecordingOutput final : public MusicOutput {
 public:
  // Shared by the test, the music thread and the audio callback: the vectors only under mutex, the
  // counters atomic because the callback and opener touch them without the lock.
  struct Record {
    std::mutex mutex;
    std::vector<float> volumes;
    std::vector<bool> pauses;
    std::atomic<std::size_t> frames{0};
    std::atomic<int> opens{0};

    std::vector<float> volumes_now() {
      std::lock_guard lock(mutex);
      return volumes;
    }
    std::vector<bool> pauses_now() {
      std::lock_guard lock(mutex);
      return pauses;
    }
  };

  // Each call counts an open and starts a 48 kHz stereo stream whose callback writes silence;
  // samples are interleaved, so 1024 samples add 512 frames.
  static OpenMusicOutput opener(std::shared_ptr<Record> record) {
    return [record]() -> std::expected<std::unique_ptr<MusicOutput>, std::string> {
      ++record->opens;
      auto playback = platform::open_default_playback(48000, 2, [record](std::span<float> samples) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        record->frames += samples.size() / 2;
      });
      if (!playback) {
        return std::unexpected(playback.error());
      }
      return std::make_unique<RecordingOutput>(record, std::move(*playback));
    };
  }

  RecordingOutput(std::shared_ptr<Record> record, std::unique_ptr<platform::AudioPlayback> playback)
      : record_(std::move(record)), playback_(std::move(playback)) {}
  void set_volume(float volume) override {
    std::lock_guard lock(record_->mutex);
    record_->volumes.push_back(volume);
  }
  void set_paused(bool paused) override {
    // The stream is paused before the call is recorded, so a recorded pause means the stream has
    // already stopped.
    playback_->set_paused(paused);
    std::lock_guard lock(record_->mutex);
    record_->pauses.push_back(paused);
  }
  bool paused() const override { return playback_->paused(); }

 private:
  std::shared_ptr<Record> record_;
  std::unique_ptr<platform::AudioPlayback> playback_;
};

TEST_F(MusicOnDummyAudio, MutedFromTheStartOpensNothingThenFadesInAndOutIn30StepsAndResumes) {
  test::LogMark mark;
  auto record = std::make_shared<RecordingOutput::Record>();
  auto handle = start_music(table({}), RecordingOutput::opener(record));
  for (int frame = 0; frame < 5; ++frame) {
    handle->set_volume(0.0f);
  }
  handle->set_volume(0.0f);
  // The thread sleeps on the channel while nothing changes and the device stays shut.
  EXPECT_FALSE(test::eventually([&] { return record->opens > 0; }, 100ms));

  handle->set_volume(1.0f);
  ASSERT_TRUE(test::eventually([&] {
    auto v = record->volumes_now();
    return !v.empty() && v.back() == 1.0f;
  }));
  std::vector<float> up = record->volumes_now();
  // A fade to 1 in 30 equal steps: step i is (i + 1) / 30, so up[14] is 0.5 and up[29] is 1.
  ASSERT_EQ(up.size(), 30U);
  for (std::size_t i = 0; i < up.size(); ++i) {
    EXPECT_NEAR(up[i], static_cast<float>(i + 1) / 30.0f, 1e-5) << i;
  }
  // Only one call so far, unpausing the stream as the fade began.
  EXPECT_EQ(record->pauses_now(), std::vector<bool>{false});
  ASSERT_TRUE(test::eventually([&] { return record->frames > 0; }));

  // Down to 0: 30 steps, then the stream pauses and stops pulling samples.
  handle->set_volume(0.0f);
  ASSERT_TRUE(test::eventually([&] { return record->pauses_now().size() == 2; }));
  const std::vector<float> all = record->volumes_now();
  // Thirty steps up and thirty down.
  ASSERT_EQ(all.size(), 60U);
  EXPECT_EQ(all.back(), 0.0f);
  const std::size_t at_pause = record->frames;
  // Up to 2048 frames are let through for callbacks already under way at the pause; 150 ms of
  // playing at 48 kHz would be 7,200.
  EXPECT_FALSE(test::eventually([&] { return record->frames > at_pause + 2048; }, 150ms));

  // Back up: the same stream goes on from where it stopped; the device isn't opened again.
  handle->set_volume(0.5f);
  ASSERT_TRUE(test::eventually([&] { return record->pauses_now().size() == 3; }));
  EXPECT_FALSE(record->pauses_now().back());
  ASSERT_TRUE(test::eventually([&] { return record->frames > at_pause + 2048; }));
  ASSERT_TRUE(test::eventually([&] { return record->volumes_now().back() == 0.5f; }));
  EXPECT_EQ(record->volumes_now().size(), 75U);  // 15 steps of 1/30 to 0.5

  handle.reset();  // closes the channel and waits for the thread
  // One open across the fade out, the pause and the resume.
  EXPECT_EQ(record->opens, 1);
  EXPECT_EQ(mark.count("music: playing the theme on the default sound device"), 1);
}

TEST_F(MusicOnDummyAudio, PlaysTheEmbeddedThemeAndStopsWithTheHandle) {
  test::LogMark mark;
  auto handle = start_music(table({}), open_theme_output);
  handle->set_volume(0.3f);
  ASSERT_TRUE(test::eventually([&] { return mark.logged("music: playing the theme on the default sound device"); }));
  handle->set_volume(0.0f);
  handle->set_volume(0.6f);
  handle.reset();
  // Counted once although the volume went to 0 and up again before the handle was reset.
  EXPECT_EQ(mark.count("music: playing the theme"), 1);
  EXPECT_FALSE(mark.logged("WARN"));
}

TEST(MusicWithoutDevice, OneWarnThenSilenceAtNoCost) {
  test::ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "no-such-driver");
  test::LogMark mark;
  auto handle = start_music(table({}), open_theme_output);
  handle->set_volume(0.0f);
  handle->set_volume(0.5f);
  ASSERT_TRUE(test::eventually([&] { return mark.logged("music: no sound device ("); }));
  // Fifty more changes after the failure must not bring another warning.
  for (int i = 0; i < 50; ++i) {
    handle->set_volume(static_cast<float>(i) / 50.0f);
  }
  handle.reset();
  EXPECT_EQ(mark.count("music: no sound device ("), 1);
  EXPECT_TRUE(mark.logged("); silent"));
  EXPECT_FALSE(mark.logged("music: playing"));
}

TEST(MusicOutputOpen, AThemeThatDoesNotDecodeSaysSo) {
  const unsigned char junk[] = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0};
  // Begins as an Ogg page does but holds nothing to decode; an empty span must fail too.
  auto theme = LoopingVorbis::open(junk);
  ASSERT_FALSE(theme);
  EXPECT_FALSE(theme.error().empty());
  EXPECT_FALSE(LoopingVorbis::open({}));
}

TEST(ThemeLoop, TheEmbeddedThemeJoinsWithoutAGap) {
  auto theme = LoopingVorbis::open(assets::theme());
  ASSERT_TRUE(theme) << theme.error();
  EXPECT_EQ(theme->channels(), 2);
  EXPECT_EQ(theme->sample_rate(), 48000);
  const std::size_t length = theme->length_frames();
  // About a minute of frames, give or take a second.
  EXPECT_NEAR(static_cast<double>(length) / 48000.0, 60.0, 1.0);
  EXPECT_LT(assets::theme().size(), 500U * 1024U);

  // One round and a tenth of a second more, read in buffers of an odd size as a device would.
  const std::size_t extra = 4800;
  std::vector<float> pcm((length + extra) * 2);
  // 1000 frames per read; the total isn't a multiple of that, so the last read is shorter, as a
  // device's might be.
  for (std::size_t at = 0; at < pcm.size(); at += 2 * 1000) {
    const std::size_t n = std::min<std::size_t>(2 * 1000, pcm.size() - at);
    theme->read(std::span<float>(pcm).subspan(at, n));
  }
  // After the seam come the theme's first samples again, exactly.
  for (std::size_t i = 0; i < extra * 2; ++i) {
    // Frame f channel c is at f * 2 + c, so the samples after the seam must match those at the
    // start, one for one.
    ASSERT_EQ(pcm[length * 2 + i], pcm[i]) << "sample " << i << " after the seam";
  }
  // And the two ends meet: no silence and no jump across the seam.
  float before = 0.0f;
  float after = 0.0f;
  // Ten milliseconds (480 frames) on each side of the seam, channel 0 only.
  for (std::size_t f = 0; f < 480; ++f) {
    before += std::fabs(pcm[(length - 1 - f) * 2]);
    after += std::fabs(pcm[(length + f) * 2]);
  }
  EXPECT_GT(before / 480.0f, 0.005f);
  EXPECT_GT(after / 480.0f, 0.005f);
  for (int c = 0; c < 2; ++c) {
    // The last frame and the first after the seam differ by under 0.05 in each channel.
    EXPECT_LT(std::fabs(pcm[(length - 1) * 2 + c] - pcm[length * 2 + c]), 0.05f) << "channel " << c;
  }
}

}  // namespace music_test
}  // namespace vantor::ui
