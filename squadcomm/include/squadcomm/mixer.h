#pragma once

// Received voice, from the relays to the speakers: one entry per speaker heard, each with its
// own jitter buffer and Opus decoder; `mix_playback` decodes, conceals lost frames, applies each
// person's volume and mute, the master volume and deafen, keeps the level meters, forgets idle
// speakers and soft-clips the sum; the playback callback resamples the 48 kHz mix to the device's
// rate and writes it to every channel.
//
// Every mixer operation runs with the mixer lock of `AudioState` held by the caller. The
// playback callback takes that lock itself, once per 480-sample block.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "squadcomm/codec.h"
#include "squadcomm/jitter.h"
#include "squadcomm/sample_queue.h"

namespace squadcomm {

struct AudioState;

// The speaker id of the player's own voice, played back while loopback is on.
inline constexpr std::uint32_t kLoopbackSpeaker = 0xFFFF'FFFF;
// The mixer works in blocks of 10 ms.
inline constexpr std::size_t kMixBlock = 480;
// A speaker at default settings silent for longer than this is forgotten.
inline constexpr std::uint64_t kSpeakerIdleMs = 30'000;
// Speakers with nothing to play for this long rest: the device thread closes their stream, and
// the next packet to be played opens it again (`Mixer::speakers_resting`).
inline constexpr std::uint64_t kSpeakersRestMs = 3'000;

struct SpeakerEntry {
  // The decoded queue's storage is written once here, so that the playback callback's first block
  // with the speaker doesn't fault its pages in.
  explicit SpeakerEntry(const JitterSettings& settings)
      : jitter(settings), decoded(kMixBlock + kFrameSamples, kMixBlock + kFrameSamples, 0.0f) {
    decoded.clear();
  }

  JitterBuffer jitter;
  // Decoded 48 kHz samples not yet mixed: less than a block and the frame decoded after it, which
  // its storage holds from the start.
  SampleQueue decoded;
  std::optional<VoiceDecoder> decoder;  // created with the first packet buffered
  std::uint64_t last_packet_ms = 0;     // audio clock of the last packet; 0 = never
  float volume = 1.0f;                  // the person's volume factor, 0 to 2
  float level = 0.0f;                   // level meter, 0 to 1
  bool muted = false;                   // the person is muted for this player
};

struct Mixer {
  // Reused between mixing calls; its storage made (and written) with the mixer, not in a block.
  std::vector<float> decode_scratch = std::vector<float>(kFrameSamples);
  std::unordered_map<std::uint32_t, SpeakerEntry> speakers;
  JitterSettings jitter_settings;   // copied into every new speaker's buffer
  std::uint64_t late_total = 0;     // late frames refused by all jitter buffers
  std::uint64_t trimmed_total = 0;  // frames discarded by jitter-buffer trimming
  float master_volume = 1.0f;
  bool deafened = false;  // only the own loopback voice is played
  // The speakers' stream is closed while nobody speaks: an open stream wakes the sound server
  // and its playback thread a hundred times a second for silence. The first packet to be played
  // clears the flag and calls `wake_speakers` (set by the device thread; it must not block), so
  // that the stream opens while the jitter buffer waits out its target delay: nothing is lost.
  bool speakers_resting = false;
  std::function<void()> wake_speakers;
};

// Whether the speakers have nothing to play at `now_ms`: no speaker has a packet newer than
// `kSpeakersRestMs` nor audio buffered or decoded.
[[nodiscard]] bool speakers_idle(const Mixer& mixer, std::uint64_t now_ms);

// One received packet of a speaker (borrowed; copied when kept). A muted speaker's packets, and
// while deafened every packet but the own loopback voice's, only mark the speaker as heard. The
// first packet buffered also makes the speaker's decoder, so that the playback callback doesn't.
void push_speaker_packet(Mixer& mixer, std::uint32_t speaker, std::uint16_t seq, std::span<const std::uint8_t> packet,
                         std::uint64_t arrival_ms);

// The person's volume (clamped to 0 to 2) and mute; muting discards what the speaker had buffered.
void set_person_volume(Mixer& mixer, std::uint32_t speaker, float volume, bool muted);

// Forgets every speaker at default settings (volume 1, not muted).
void prune_speakers(Mixer& mixer);

// `prune_speakers`, then forgets all buffered audio of the speakers that carry a person's
// setting; their decoders, volumes, mutes and levels stay.
void clear_speakers(Mixer& mixer);

// Fills `out` with the next mixed samples at audio-clock time `now_ms`.
void mix_playback(Mixer& mixer, std::span<float> out, std::uint64_t now_ms);

// Leaves |x| ≤ 0.8 alone and bends louder samples smoothly into [-1, 1].
[[nodiscard]] float soft_clip(float x);

// The level-meter reading of a run of samples: -50 dB and below reads 0, -10 dB and above 1.
// Not-a-number for samples whose level is not a number.
[[nodiscard]] float meter_reading(std::span<const float> samples);

// The state of one running speaker stream, owned by its playback callback.
struct PlaybackState {
  // `rate` 0 counts as 1; `channels` 0 counts as 1.
  PlaybackState(AudioState& audio, std::uint32_t rate, std::uint64_t channels);

  SampleQueue ring{kMixBlock};  // mixed 48 kHz samples waiting to be played
  std::array<float, kMixBlock> mix_block{};
  AudioState& audio;
  std::uint64_t channels;
  double phase = 0.0;  // position of the output sample between `previous` and `current`
  double step;         // 48000 / device rate
  float previous = 0.0f;
  float current = 0.0f;
};

// Fills one interleaved buffer of the device in its sample format, mixing as needed.
void playback_callback(PlaybackState& state, std::span<float> data);
void playback_callback(PlaybackState& state, std::span<std::int32_t> data);
void playback_callback(PlaybackState& state, std::span<std::int16_t> data);
void playback_callback(PlaybackState& state, std::span<std::uint16_t> data);

}  // namespace squadcomm
