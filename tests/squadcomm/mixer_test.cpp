/*
 * Tests the voice mixer, the playback callback and the audio state's starting values, all without
 * a sound card. Packets enter a Mixer through push_speaker_packet, each stamped with a millisecond
 * time; mix_playback or playback_callback then drains them at a given time, and the tests check
 * levels, meters, buffered frame counts and the late and trimmed counters. The playback tests fill
 * PlaybackState's ring by hand and set its phase so that exact samples come out. Settings such as
 * mute, volume and deafen are applied before or between pushes, and that order decides whether
 * packets are buffered at all.
 */
#include "squadcomm/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "squadcomm/audio_state.h"
#include "support/manual_clock.h"
#include "support/voice_signal.h"

namespace squadcomm {
namespace mixer_test {

using namespace std::chrono_literals;

// Opus packets of a 440 Hz tone at `amplitude`, one per 20 ms frame.
std::vector<Packet> tone_packets(std::size_t frames, float amplitude = 0.3f) {
  // One encoder serves every frame, and t counts samples across frames, so the tone's phase runs
  // on from frame to frame without a jump.
  auto encoder = VoiceEncoder::create();
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions that
  // return void.
  EXPECT_TRUE(encoder.has_value());
  std::vector<Packet> out;
  std::vector<float> frame(kFrameSamples);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
      const double t = static_cast<double>(f * kFrameSamples + i) / kSampleRate;
      frame[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t));
    }
    out.push_back(*encoder->encode(frame));
  }
  return out;
}

// Mixes `blocks` blocks of 480 at `now` and returns them end to end.
std::vector<float> mix(Mixer& mixer, std::uint64_t now, int blocks) {
  // For example, 8 blocks give 3840 samples, which the test below plays as four buffered frames.
  std::vector<float> out(static_cast<std::size_t>(blocks) * kMixBlock);
  for (int b = 0; b < blocks; ++b) {
    // Every block is mixed at the same `now`, so the mixer's clock does not move within one call.
    mix_playback(mixer, std::span(out).subspan(static_cast<std::size_t>(b) * kMixBlock, kMixBlock), now);
  }
  return out;
}

TEST(Mixer, SoftClipAndLevelMeter) {
  struct Clip {
    float in, out;
  } clips[] = {{0.8f, 0.8f}, {0.5f, 0.5f}, {1.0f, 0.9523f}, {-1.0f, -0.9523f}, {10.0f, 1.0f}, {-10.0f, -1.0f}};
  for (const auto& c : clips) {
    SCOPED_TRACE(c.in);
    // The tolerance matches the four decimal places of the expected values.
    EXPECT_NEAR(soft_clip(c.in), c.out, 1e-4);
  }

  struct Meter {
    const char* name;
    std::vector<float> samples;
    float reading;
  } meters[] = {
      {"rms 0.01 (-40 dB)", std::vector<float>(480, 0.01f), 0.25f},
      {"full scale", std::vector<float>(480, 1.0f), 1.0f},
      {"silence", std::vector<float>(480, 0.0f), 0.0f},
      {"nothing", {}, 0.0f},
  };
  for (const auto& m : meters) {
    SCOPED_TRACE(m.name);
    // An empty block must read 0, the same as silence.
    EXPECT_NEAR(meter_reading(m.samples), m.reading, 1e-5);
  }
}

TEST(Mixer, PlaysASpeakerAndDecaysItsMeter) {
  Mixer mixer;
  const auto packets = tone_packets(10);
  for (std::uint16_t s = 0; s < 4; ++s) {
    // Four frames of speaker 7, with sequence numbers 0 to 3, all arriving at 1000 ms.
    push_speaker_packet(mixer, 7, s, packets[s], 1000);
  }
  // Four frames buffered: playing starts at once; 8 blocks are the 4 frames.
  const auto out = mix(mixer, 1000, 8);
  // The first two frames (1920 samples) are skipped. A 0.3 sine has an RMS of 0.3/√2, which is
  // about -13.5 dB.
  EXPECT_NEAR(vantor::test::level_db(std::span(out).subspan(960 * 2)), 20 * std::log10(0.3 / std::numbers::sqrt2), 1.5);
  // A reference into the map; it stays valid as long as speaker 7 is not erased.
  SpeakerEntry& entry = mixer.speakers.at(7);
  EXPECT_GT(entry.level, 0.5f);
  // The 8 blocks used up all four frames, so nothing decoded is left over.
  EXPECT_EQ(entry.decoded.size(), 0u);

  // With nothing to play, every block multiplies the meter by 0.97.
  entry.jitter = JitterBuffer();
  entry.level = 0.5f;
  (void)mix(mixer, 1000, 1);
  // 0.5 × 0.97 = 0.485.
  EXPECT_FLOAT_EQ(entry.level, 0.5f * 0.97f);

  mixer.master_volume = 0.5f;
  // Master volume 0.5 times person volume 0.5 gives 0.25, and 20·log10(0.25) is about -12.04 dB,
  // which is the 12 dB drop checked below.
  set_person_volume(mixer, 7, 0.5f, false);
  for (std::uint16_t s = 4; s < 8; ++s) {
    // The sequence goes on from 4, so these frames follow on from the ones already played.
    push_speaker_packet(mixer, 7, s, packets[s], 2000);
  }
  const auto quiet = mix(mixer, 2000, 8);
  EXPECT_NEAR(vantor::test::level_db(std::span(quiet).subspan(960 * 2)),
              vantor::test::level_db(std::span(out).subspan(960 * 2)) - 12.0, 1.5);
}

// Making a decoder (its allocation and the first touch of its memory) costs more than decoding a
// frame: it comes with the speaker's first buffered packet, on the thread that received it, so
// that a block in which many speakers start costs the playback callback no more than any other.
TEST(Mixer, ASpeakersDecoderIsMadeWithItsFirstBufferedPacketNotByTheMix) {
  Mixer mixer;
  const auto packets = tone_packets(1);
  push_speaker_packet(mixer, 7, 0, packets[0], 1000);
  // The decoder exists right after the push, before any mix has run.
  EXPECT_TRUE(mixer.speakers.at(7).decoder.has_value());

  // Setting a volume for speaker 8 before any packet creates its entry already muted.
  set_person_volume(mixer, 8, 1.0f, true);  // muted: its packets are not buffered, nothing to decode
  push_speaker_packet(mixer, 8, 0, packets[0], 1000);
  EXPECT_FALSE(mixer.speakers.at(8).decoder.has_value());
}

TEST(Mixer, MuteAndDeafen) {
  const auto packets = tone_packets(4);
  {
    SCOPED_TRACE("a muted speaker is listed as talking but not buffered");
    Mixer mixer;
    set_person_volume(mixer, 7, 1.0f, true);
    push_speaker_packet(mixer, 7, 0, packets[0], 500);
    // A muted speaker's arrival time is still recorded, so speaking_list, 100 ms later, counts it.
    EXPECT_EQ(mixer.speakers.at(7).last_packet_ms, 500u);
    EXPECT_EQ(mixer.speakers.at(7).jitter.buffered(), 0u);
    EXPECT_EQ(speaking_list(mixer, 600).size(), 1u);
  }
  {
    SCOPED_TRACE("muting discards what was buffered and decoded");
    Mixer mixer;
    push_speaker_packet(mixer, 7, 0, packets[0], 500);
    // Decoded samples are planted by hand to show that muting drops them too.
    mixer.speakers.at(7).decoded.assign(100, 0.5f);
    set_person_volume(mixer, 7, 1.0f, true);
    EXPECT_EQ(mixer.speakers.at(7).jitter.buffered(), 0u);
    EXPECT_TRUE(mixer.speakers.at(7).decoded.empty());
  }
  {
    SCOPED_TRACE("deafened: only the own loopback voice is heard");
    Mixer mixer;
    // Deafen is set before the pushes, so only the loopback speaker's packets get buffered.
    mixer.deafened = true;
    for (std::uint16_t s = 0; s < 4; ++s) {
      push_speaker_packet(mixer, 7, s, packets[s], 500);
      push_speaker_packet(mixer, kLoopbackSpeaker, s, packets[s], 500);
    }
    // Planted decoded samples for speaker 7; the mix must discard them instead of playing them
    // while deafened.
    mixer.speakers.at(7).decoded.assign(100, 0.5f);
    EXPECT_EQ(mixer.speakers.at(7).jitter.buffered(), 0u);
    EXPECT_EQ(mixer.speakers.at(kLoopbackSpeaker).jitter.buffered(), 4u);
    const auto out = mix(mixer, 500, 8);
    EXPECT_TRUE(mixer.speakers.at(7).decoded.empty());
    // The first frame is skipped; above -20 dB shows the loopback voice was played.
    EXPECT_GT(vantor::test::level_db(std::span(out).subspan(960)), -20.0);
    EXPECT_EQ(speaking_list(mixer, 600).size(), 1u);  // 7; the own voice never counts

    // Muting the loopback speaker stops even the own voice from being buffered.
    set_person_volume(mixer, kLoopbackSpeaker, 1.0f, true);
    push_speaker_packet(mixer, kLoopbackSpeaker, 5, packets[0], 500);
    EXPECT_EQ(mixer.speakers.at(kLoopbackSpeaker).jitter.buffered(), 0u);
  }
}

TEST(Mixer, SpeakingListHoldsForThreeHundredMilliseconds) {
  Mixer mixer;
  // Both speakers' last packet is at 1000 ms.
  push_speaker_packet(mixer, 7, 0, tone_packets(1)[0], 1000);
  push_speaker_packet(mixer, kLoopbackSpeaker, 0, tone_packets(1)[0], 1000);
  mixer.speakers.at(kLoopbackSpeaker).level = 1.0f;
  mixer.speakers.at(7).level = 0.4f;
  // At 1299 ms (299 ms after the packet) speaker 7 is still listed with its level; the loopback
  // speaker is left out despite its 1.0 level.
  EXPECT_EQ(speaking_list(mixer, 1299), (std::vector<std::pair<std::uint32_t, float>>{{7, 0.4f}}));
  // At 1300 ms, exactly 300 ms later, the hold is over.
  EXPECT_TRUE(speaking_list(mixer, 1300).empty());
  // An entry made only by a volume setting has no packet time that falls within the hold.
  set_person_volume(mixer, 8, 0.5f, false);  // configured, never heard
  EXPECT_EQ(speaking_list(mixer, 1000).size(), 1u);
}

// Only an entry at volume 1.0 and unmuted is dropped, and only after more than 30 000 ms without a
// packet; any other setting keeps the entry however long it is silent.
TEST(Mixer, DropsIdleSpeakersAtDefaultSettingsOnly) {
  struct Case {
    const char* name;
    float volume;
    bool muted;
    std::uint64_t silent_for;
    bool kept;
  } cases[] = {
      {"default, exactly 30 s", 1.0f, false, 30'000, true},
      {"default, 30 s and 1 ms", 1.0f, false, 30'001, false},
      {"volume 0.5", 0.5f, false, 100'000, true},
      {"muted", 1.0f, true, 100'000, true},
  };
  const auto packet = tone_packets(1)[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer mixer;
    push_speaker_packet(mixer, 7, 0, packet, 1000);
    set_person_volume(mixer, 7, c.volume, c.muted);
    (void)mix(mixer, 1000 + c.silent_for, 1);
    EXPECT_EQ(mixer.speakers.contains(7), c.kept);
  }
}

TEST(Mixer, PersonVolumesPruneAndClear) {
  Mixer mixer;
  struct Case {
    float given, stored;
  } cases[] = {{2.5f, 2.0f}, {-1.0f, 0.0f}, {0.75f, 0.75f}, {std::nanf(""), 0.0f}};
  // All cases go to speaker 3 in turn: values are clamped to [0, 2] and NaN becomes 0, so the last
  // one leaves a stored volume of 0.
  for (const auto& c : cases) {
    set_person_volume(mixer, 3, c.given, false);
    EXPECT_EQ(mixer.speakers.at(3).volume, c.stored);
  }

  const auto packets = tone_packets(2);
  set_person_volume(mixer, 4, 1.0f, true);
  // Speaker 5 has only default settings, so clearing removes it outright.
  push_speaker_packet(mixer, 5, 0, packets[0], 900);  // default: pruned
  push_speaker_packet(mixer, 3, 0, packets[0], 900);
  push_speaker_packet(mixer, 3, 1, packets[1], 920);
  mixer.speakers.at(3).level = 0.5f;
  // Speaker 3 keeps its entry because its volume is 0 (not the default), and speaker 4 keeps its
  // entry because it is muted.
  clear_speakers(mixer);
  EXPECT_FALSE(mixer.speakers.contains(5));
  const SpeakerEntry& kept = mixer.speakers.at(3);
  // A kept entry loses its buffered frames and packet time but keeps its volume, mute flag and
  // meter level.
  EXPECT_EQ(kept.jitter.buffered(), 0u);
  EXPECT_EQ(kept.last_packet_ms, 0u);
  EXPECT_EQ(kept.volume, 0.0f);
  EXPECT_EQ(kept.level, 0.5f);
  EXPECT_TRUE(mixer.speakers.at(4).muted);
}

TEST(Mixer, CountsLateAndTrimmedFrames) {
  Mixer mixer;
  const auto packets = tone_packets(1);
  for (std::uint16_t s = 0; s < 4; ++s) {
    // The same packet is sent under each sequence number, 20 ms apart: at 1000, 1020, 1040 and
    // 1060.
    push_speaker_packet(mixer, 7, s, packets[0], 1000 + 20u * s);
  }
  (void)mix(mixer, 1060, 4);  // plays 0 and 1
  // Sequence 0 has already been played, so this copy counts as late.
  push_speaker_packet(mixer, 7, 0, packets[0], 1080);
  EXPECT_EQ(mixer.late_total, 1u);
  for (std::uint16_t s = 4; s < 10; ++s) {
    // Six more frames on top of the two still buffered make 8, of which 4 are counted as trimmed.
    push_speaker_packet(mixer, 7, s, packets[0], 1000 + 20u * s);
  }
  EXPECT_EQ(mixer.trimmed_total, 4u);

  // A frame shed by the mix, to bring back a delay left by a stalled playback, counts too.
  Mixer steady;
  std::uint64_t stall = 0;
  for (std::uint16_t s = 0; s < 400; ++s) {
    const std::uint64_t now = 1000 + 20u * s;
    push_speaker_packet(steady, 7, s, packets[0], now);
    if (s == 200) {
      // Packets keep arriving every 20 ms, but from s = 200 on each mix runs 30 ms after its
      // packet arrives, and the mix sheds frames to win that delay back.
      stall = 30;  // the device stalled: every later block comes that much later
    }
    (void)mix(steady, now + stall, 2);
  }
  ASSERT_EQ(steady.speakers.size(), 1u);
  EXPECT_GE(steady.speakers.at(7).jitter.trimmed(), 1u);
  // The mixer's total equals the count kept by speaker 7's own buffer, its only speaker.
  EXPECT_EQ(steady.trimmed_total, steady.speakers.at(7).jitter.trimmed());
}

// The playback callback, on a ring filled by hand: `phase` 2 makes the first output the ring's
// first sample exactly.
template <class Sample>
std::vector<Sample> play(std::vector<float> ring, std::uint64_t channels, std::size_t frames) {
  vantor::test::ManualClock clock;
  AudioState audio(clock);
  // At 48000 Hz the device rate matches the mix, so the output reads the ring sample by sample.
  PlaybackState state(audio, 48000, channels);
  state.ring.assign(ring.begin(), ring.end());
  state.phase = 2.0;
  // Sized by state.channels, not by the argument: a request for 0 channels still yields one sample
  // per frame, as the uint16 case below shows.
  std::vector<Sample> out(frames * state.channels);
  playback_callback(state, std::span<Sample>(out));
  return out;
}

TEST(Playback, WritesEverySampleFormatToEveryChannel) {
  const std::vector<float> ring = {1.0f, -1.0f, 0.0f, 0.5f, 0.0f};
  // With two channels, each sample is written to both.
  EXPECT_EQ(play<float>(ring, 2, 4), (std::vector<float>{1, 1, -1, -1, 0, 0, 0.5f, 0.5f}));
  // Integer output scales by 32768: 0.5 becomes 16384, -1.0 becomes -32768, and 1.0 is held at
  // 32767.
  EXPECT_EQ(play<std::int16_t>(ring, 1, 4), (std::vector<std::int16_t>{32767, -32768, 0, 16384}));
  // Unsigned output is shifted by 32768: -1 becomes 0, 0 becomes 32768, 0.5 becomes 49152, and 1
  // is held at 65535.
  EXPECT_EQ(play<std::uint16_t>(ring, 0, 4), (std::vector<std::uint16_t>{65535, 0, 32768, 49152}));
  EXPECT_EQ(play<std::int32_t>(ring, 1, 4), (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 0, 1073741824}));
  // A NaN sample is written as 0 in the integer formats.
  EXPECT_EQ(play<std::int16_t>({std::nanf("")}, 1, 1), (std::vector<std::int16_t>{0}));
  EXPECT_EQ(play<std::int32_t>({std::nanf("")}, 1, 1), (std::vector<std::int32_t>{0}));
}

TEST(Playback, ResamplesToTheDeviceRateAcrossCallbacks) {
  vantor::test::ManualClock clock;
  AudioState audio(clock);
  PlaybackState state(audio, 44100, 2);
  // 48000 / 44100 ≈ 1.0884 ring samples per device frame.
  EXPECT_NEAR(state.step, 1.0884, 1e-4);
  // A long ring, so nothing is mixed: what the callbacks take from it is what they consumed.
  state.ring.assign(100'000, 0.0f);
  std::vector<float> buffer(2 * 441);
  for (int i = 0; i < 100; ++i) {
    // 100 callbacks of 441 frames are 44 100 device frames, one second, which should take about 48
    // 000 ring samples.
    playback_callback(state, std::span(buffer));
  }
  EXPECT_NEAR(static_cast<double>(100'000 - state.ring.size()), 48000.0, 2.0);
}

// At 48 kHz the resampler plays every mixed sample as it is, on every channel, two frames after the
// stream started, however the device cuts its buffers.
TEST(Playback, At48kHzPlaysTheMixAsItIsAcrossUnevenBuffers) {
  vantor::test::ManualClock clock;
  AudioState audio(clock);
  PlaybackState state(audio, 48000, 2);
  std::vector<float> ring(3000);
  // Each ring value is distinct and exact in float, so any skip or repeat would show.
  for (std::size_t i = 0; i < ring.size(); ++i) {
    ring[i] = static_cast<float>(i + 1) / 4096.0f;
  }
  state.ring.assign(ring.begin(), ring.end());
  std::vector<float> played;
  // 1 + 480 + 7 + 1000 + 333 = 1821 frames, cut at uneven points.
  const std::size_t sizes[] = {1, 480, 7, 1000, 333};
  for (const std::size_t frames : sizes) {
    std::vector<float> buffer(2 * frames);
    playback_callback(state, std::span(buffer));
    for (std::size_t f = 0; f < frames; ++f) {
      // Both channels of a frame must carry the same sample.
      ASSERT_EQ(buffer[2 * f], buffer[2 * f + 1]);
      played.push_back(buffer[2 * f]);
    }
  }
  // The first frame plays the starting sample, the second the one it is interpolated from.
  ASSERT_EQ(played.size(), 1821u);
  EXPECT_EQ(played[0], 0.0f);
  EXPECT_EQ(played[1], 0.0f);
  // After the two leading zeros, the 1819 remaining frames are ring[0..1818] in order, with
  // nothing dropped or repeated at the callback edges.
  EXPECT_EQ(std::vector<float>(played.begin() + 2, played.end()),
            std::vector<float>(ring.begin(), ring.begin() + 1819));
}

TEST(Playback, MixesSpeakersAsTheDeviceAsks) {
  vantor::test::ManualClock clock;
  AudioState audio(clock);
  const auto packets = tone_packets(20);
  {
    std::lock_guard lock(audio.mixer_mutex);
    for (std::uint16_t s = 0; s < 4; ++s) {
      // Pushed under mixer_mutex at the audio clock's current time, so the packets are fresh when
      // the callback mixes.
      push_speaker_packet(audio.mixer, 7, s, packets[s], audio.clock.now_ms());
    }
  }
  PlaybackState state(audio, 48000, 1);
  // Four frames of mono int16 with an empty ring, so the callback has to mix to fill them.
  std::vector<std::int16_t> out(4 * kFrameSamples);
  playback_callback(state, std::span(out));
  // The first frame is skipped and the int16 samples are scaled back to floats.
  std::vector<float> back(out.begin() + kFrameSamples, out.end());
  for (float& x : back) {
    x /= 32768.0f;
  }
  EXPECT_NEAR(vantor::test::level_db(back), 20 * std::log10(0.3 / std::numbers::sqrt2), 1.5);
  // The lock is taken again before the mixer's state is read.
  std::lock_guard lock(audio.mixer_mutex);
  EXPECT_GT(audio.mixer.speakers.at(7).level, 0.5f);
}

TEST(AudioState, StartsEmptyAndItsClockNeverReadsZero) {
  vantor::test::ManualClock clock;
  AudioState audio(clock);
  // A new ManualClock reads as 1 ms; 999 µs later it still reads 1, and one more µs makes it 2.
  EXPECT_EQ(audio.clock.now_ms(), 1u);
  clock.advance(999us);
  EXPECT_EQ(audio.clock.now_ms(), 1u);
  clock.advance(1us);
  EXPECT_EQ(audio.clock.now_ms(), 2u);
  EXPECT_EQ(audio.input_level_db, -100.0f);
  EXPECT_EQ(audio.threshold_db, -45.0f);
  EXPECT_TRUE(audio.input_devices.empty() && audio.output_devices.empty());
  EXPECT_TRUE(audio.device_problem.empty());
  EXPECT_FALSE(audio.input_open || audio.output_open);
  EXPECT_TRUE(speaking_list(audio.mixer, audio.clock.now_ms()).empty());
  const JitterSettings& j = audio.mixer.jitter_settings;
  // The jitter defaults: 60 and 100 ms delay bounds, 7 frames at most, 3 misses.
  EXPECT_EQ(std::tuple(j.min_delay_ms, j.max_delay_ms, j.max_frames, j.max_misses), std::tuple(60u, 100u, 7u, 3u));
}

}  // namespace mixer_test
}  // namespace squadcomm
