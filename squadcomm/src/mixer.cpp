#include "squadcomm/mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "squadcomm/audio_state.h"

namespace squadcomm {

namespace {

// Whether a speaker's audio is decoded and played: while deafened only the own loopback voice.
bool audible(const Mixer& mixer, std::uint32_t speaker, const SpeakerEntry& entry) {
  if (entry.muted) {
    return false;
  }
  return !mixer.deafened || speaker == kLoopbackSpeaker;
}

SpeakerEntry& entry_of(Mixer& mixer, std::uint32_t speaker) {
  return mixer.speakers.try_emplace(speaker, mixer.jitter_settings).first->second;
}

void forget_audio(Mixer& mixer, SpeakerEntry& entry) {
  entry.jitter = JitterBuffer(mixer.jitter_settings);
  entry.decoded.clear();
}

// Makes the speaker's decoder if it has none; false when none can be made.
bool ensure_decoder(SpeakerEntry& entry) {
  if (!entry.decoder) {
    auto decoder = VoiceDecoder::create();
    if (!decoder) {
      return false;
    }
    entry.decoder.emplace(std::move(*decoder));
  }
  return true;
}

// Decodes the speaker's next frame into `scratch` (emptied first); false when the jitter buffer
// has nothing to play now or no decoder can be made.
bool decode_next(SpeakerEntry& entry, std::vector<float>& scratch, std::uint64_t now_ms) {
  if (!ensure_decoder(entry)) {
    return false;  // silent now; the next block tries again
  }
  scratch.clear();
  auto popped = entry.jitter.pop(now_ms);
  if (std::holds_alternative<JitterWait>(popped)) {
    return false;
  }
  if (auto* frame = std::get_if<JitterFrame>(&popped)) {
    entry.decoder->decode(frame->packet, scratch);
  } else {
    entry.decoder->conceal(scratch);
  }
  return true;
}

}  // namespace

float soft_clip(float x) {
  const float magnitude = std::abs(x);
  if (magnitude <= 0.8f) {
    return x;
  }
  return std::copysign(0.8f + 0.2f * std::tanh((magnitude - 0.8f) / 0.2f), x);
}

float meter_reading(std::span<const float> samples) {
  if (samples.empty()) {
    return 0.0f;
  }
  float sum = 0.0f;
  for (float s : samples) {
    sum += s * s;
  }
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  const float db = std::max(20.0f * std::log10(std::max(rms, 0.00001f)), -100.0f);
  if (std::isnan(db)) {
    return db;
  }
  return std::clamp((db + 50.0f) / 40.0f, 0.0f, 1.0f);
}

void push_speaker_packet(Mixer& mixer, std::uint32_t speaker, std::uint16_t seq, std::span<const std::uint8_t> packet,
                         std::uint64_t arrival_ms) {
  SpeakerEntry& entry = entry_of(mixer, speaker);
  entry.last_packet_ms = arrival_ms;
  if (!audible(mixer, speaker, entry)) {
    return;
  }
  // Made here, on the thread that received the packet, and not at the first decode: making one
  // (its allocation, the first touch of its memory) would otherwise fall into one playback block
  // for every speaker that starts at once. One that can't be made is tried again by the mix.
  (void)ensure_decoder(entry);
  if (mixer.speakers_resting) {
    mixer.speakers_resting = false;
    if (mixer.wake_speakers) {
      mixer.wake_speakers();
    }
  }
  const std::uint64_t late = entry.jitter.late();
  const std::uint64_t trimmed = entry.jitter.trimmed();
  entry.jitter.push(seq, Packet(packet.begin(), packet.end()), arrival_ms);
  mixer.late_total += entry.jitter.late() - late;
  mixer.trimmed_total += entry.jitter.trimmed() - trimmed;
}

bool speakers_idle(const Mixer& mixer, std::uint64_t now_ms) {
  return std::ranges::all_of(mixer.speakers, [&](const auto& item) {
    const SpeakerEntry& entry = item.second;
    const bool recent = entry.last_packet_ms != 0 && now_ms < entry.last_packet_ms + kSpeakersRestMs;
    return !recent && entry.jitter.buffered() == 0 && entry.decoded.empty();
  });
}

void set_person_volume(Mixer& mixer, std::uint32_t speaker, float volume, bool muted) {
  SpeakerEntry& entry = entry_of(mixer, speaker);
  entry.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 2.0f);
  if (muted && !entry.muted) {
    forget_audio(mixer, entry);
  }
  entry.muted = muted;
}

void prune_speakers(Mixer& mixer) {
  std::erase_if(mixer.speakers, [](const auto& item) { return item.second.volume == 1.0f && !item.second.muted; });
}

void clear_speakers(Mixer& mixer) {
  prune_speakers(mixer);
  for (auto& [id, entry] : mixer.speakers) {
    forget_audio(mixer, entry);
    entry.last_packet_ms = 0;
  }
}

void mix_playback(Mixer& mixer, std::span<float> out, std::uint64_t now_ms) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (mixer.speakers.empty()) {
    return;  // silence, which the soft clip leaves as it is
  }
  std::vector<float> scratch = std::move(mixer.decode_scratch);
  const std::size_t n = out.size();
  const float decay = std::max(0.0f, 1.0f - static_cast<float>(n) / 16000.0f);

  for (auto it = mixer.speakers.begin(); it != mixer.speakers.end();) {
    const std::uint32_t id = it->first;
    SpeakerEntry& entry = it->second;
    if (!audible(mixer, id, entry)) {
      entry.decoded.clear();
    } else {
      // The buffer may shed a frame as it plays, to bring its delay back to its target.
      const std::uint64_t trimmed = entry.jitter.trimmed();
      while (entry.decoded.size() < n && decode_next(entry, scratch, now_ms)) {
        const float reading = meter_reading(scratch);
        if (!std::isnan(reading)) {
          entry.level = std::max(entry.level, reading);
        }
        append_samples(entry.decoded, scratch);
      }
      mixer.trimmed_total += entry.jitter.trimmed() - trimmed;
      const std::size_t k = std::min(n, entry.decoded.size());
      const float gain = mixer.master_volume * entry.volume;
      for (std::size_t i = 0; i < k; ++i) {
        out[i] += gain * entry.decoded[i];
      }
      entry.decoded.erase_begin(k);
    }
    entry.level *= decay;

    const bool idle = entry.volume == 1.0f && !entry.muted && entry.last_packet_ms != 0 &&
                      now_ms > entry.last_packet_ms + kSpeakerIdleMs;
    it = idle ? mixer.speakers.erase(it) : std::next(it);
  }

  for (float& x : out) {
    x = soft_clip(x);
  }
  mixer.decode_scratch = std::move(scratch);
}

PlaybackState::PlaybackState(AudioState& audio, std::uint32_t rate, std::uint64_t channels)
    : audio(audio), channels(std::max<std::uint64_t>(channels, 1)), step(48000.0 / (rate == 0 ? 1.0 : rate)) {}

namespace {

// Writes the 48 kHz mix, linearly interpolated to the device's rate, to every channel of each of
// the buffer's frames, mixing a new block whenever the ring runs dry. The resampler's state lives
// in locals for the loop: the stores into the buffer could otherwise alias it, and every frame
// would read it back from memory.
template <class Sample, class Convert>
void fill(PlaybackState& state, std::span<Sample> data, Convert convert) {
  const std::size_t channels = state.channels;
  const double step = state.step;
  double phase = state.phase;
  float previous = state.previous;
  float current = state.current;
  const auto refill = [&] {
    if (state.ring.empty()) {
      {
        std::lock_guard lock(state.audio.mixer_mutex);
        mix_playback(state.audio.mixer, state.mix_block, state.audio.clock.now_ms());
      }
      append_samples(state.ring, state.mix_block);
    }
  };
  std::size_t at = 0;
  if (step == 1.0 && phase == 1.0) {
    // A device at the pipeline's own rate, once it has played its first frame: the phase comes
    // back to 1 at every frame, so each frame takes the ring's next sample and plays the one
    // before it (the same sum as below, whose product is 0 unless a sample isn't finite). The
    // ring's samples go in runs of contiguous memory.
    while (at < data.size()) {
      refill();
      const auto [run, length] = state.ring.array_one();
      std::size_t taken = 0;
      for (; taken < length && at < data.size(); ++taken, at += channels) {
        previous = current;
        current = run[taken];
        const Sample value = convert(static_cast<float>(previous + 0.0 * (current - previous)));
        const std::size_t end = std::min(at + channels, data.size());
        for (std::size_t i = at; i < end; ++i) {
          data[i] = value;
        }
      }
      state.ring.erase_begin(taken);
    }
  }
  for (; at < data.size(); at += channels) {
    while (phase >= 1.0) {
      refill();
      previous = current;
      current = state.ring.front();
      state.ring.pop_front();
      phase -= 1.0;
    }
    const Sample value = convert(static_cast<float>(previous + phase * (current - previous)));
    phase += step;
    const std::size_t end = std::min(at + channels, data.size());
    for (std::size_t i = at; i < end; ++i) {
      data[i] = value;
    }
  }
  state.phase = phase;
  state.previous = previous;
  state.current = current;
}

std::int16_t to_int16(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  // Clamped in float, then truncated toward zero.
  return static_cast<std::int16_t>(std::clamp(value * 32768.0f, -32768.0f, 32767.0f));
}

}  // namespace

void playback_callback(PlaybackState& state, std::span<float> data) {
  fill(state, data, [](float v) { return v; });
}

void playback_callback(PlaybackState& state, std::span<std::int32_t> data) {
  fill(state, data, [](float v) -> std::int32_t {
    const double scaled = static_cast<double>(v) * 2147483648.0;
    if (std::isnan(scaled)) {
      return 0;
    }
    return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
  });
}

void playback_callback(PlaybackState& state, std::span<std::int16_t> data) {
  fill(state, data, to_int16);
}

void playback_callback(PlaybackState& state, std::span<std::uint16_t> data) {
  fill(state, data, [](float v) { return static_cast<std::uint16_t>(to_int16(v) + 32768); });
}

}  // namespace squadcomm
