// Team voice's audio core, per 20 ms frame: Opus encode, decode and concealment, the noise
// suppressor, the whole capture chain; the mixer per 480-sample block with 1, 4, 8 and 16
// speakers; jitter-buffer push and pop. Also compares the two packaged noise suppressors on the
// same speech-like recording (noise reduction in the pauses, speech level kept, delay, CPU).
//
// Goals on the reference machine: capture chain plus encode under 0.5 ms per frame; mixing 16
// speakers under 1 ms for every block, the first ones included, so that the speaker callback
// never misses. The encode is printed beside libopus alone with the same
// settings, with in-band forward error correction on and off: the redundancy (a low-rate copy
// of the previous frame, sent only while the expected loss asks for it) costs little next to
// the frame's own coding. Times are the thread's CPU time.
//
//   bench_voice_audio

#include <opus.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "squadcomm/audio_state.h"
#include "squadcomm/capture.h"
#include "squadcomm/codec.h"
#include "squadcomm/jitter.h"
#include "squadcomm/mixer.h"
#include "squadcomm/noise.h"
#include "support/machine.h"
#include "support/voice_signal.h"

namespace {

using vantor::bench::load_average;

// The calling thread's CPU time in microseconds: on a shared machine, wall time would count the
// time the thread waited for a core.
double cpu_micros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Best-of-rounds CPU microseconds per call of `run`, which is called `calls` times per round.
template <class F>
double micros_per_call(int calls, F run, int rounds = 5) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const double start = cpu_micros();
    for (int i = 0; i < calls; ++i) {
      run(i);
    }
    best = std::min(best, (cpu_micros() - start) / calls);
  }
  return best;
}

void compare_suppressors() {
  const auto recording = vantor::test::make_voice_recording(20.0);
  std::printf("noise suppressors on 20 s of speech-like audio over room noise at -45 dBFS:\n");
  std::printf("  %-24s %14s %14s %14s %16s\n", "suppressor", "reduction dB", "speech dB", "delay samples",
              "us per 10 ms");
  for (auto kind : {squadcomm::SuppressorKind::Speex, squadcomm::SuppressorKind::Webrtc}) {
    auto suppressor = squadcomm::make_noise_suppressor(kind);
    const auto figures =
        vantor::test::measure_suppression(recording, [&](std::span<const float> in, std::span<float> out) {
          suppressor->process(in.first<480>(), out.first<480>());
        });
    std::array<float, 480> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = recording.mixed[48000 + i] * 32768.0f;
    }
    std::array<float, 480> out{};
    const double us = micros_per_call(2000, [&](int) { suppressor->process(block, out); });
    std::printf("  %-24.*s %14.1f %14.2f %14zu %16.1f\n", static_cast<int>(suppressor->name().size()),
                suppressor->name().data(), figures.noise_reduction_db, figures.speech_change_db, figures.delay_samples,
                us);
  }
}

// The recording cut into 20 ms frames.
std::vector<std::vector<float>> frames_of(const std::vector<float>& samples) {
  std::vector<std::vector<float>> out;
  for (std::size_t at = 0; at + squadcomm::kFrameSamples <= samples.size(); at += squadcomm::kFrameSamples) {
    out.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                     samples.begin() + static_cast<std::ptrdiff_t>(at + squadcomm::kFrameSamples));
  }
  return out;
}

// libopus without the project's wrapper, set up as the voice encoder is except for forward
// error correction.
double raw_opus_encode_micros(const std::vector<std::vector<float>>& frames, bool fec) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(squadcomm::kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (encoder == nullptr) {
    return 0.0;
  }
  (void)opus_encoder_ctl(encoder, OPUS_SET_BITRATE(squadcomm::kVoiceBitrate));
  (void)opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(fec ? 1 : 0));
  (void)opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(squadcomm::kVoiceLossPercent));
  std::vector<unsigned char> packet(1275);
  opus_int32 bytes = 0;  // kept, so that the calls can't be left out
  const double us = micros_per_call(static_cast<int>(frames.size()), [&](int i) {
    const auto& frame = frames[static_cast<std::size_t>(i)];
    bytes += opus_encode_float(encoder, frame.data(), static_cast<int>(frame.size()), packet.data(),
                               static_cast<opus_int32>(packet.size()));
  });
  if (bytes <= 0) {
    std::printf("  libopus alone refused the frames\n");
  }
  opus_encoder_destroy(encoder);
  return us;
}

void per_frame(const std::vector<std::vector<float>>& frames) {
  const int n = static_cast<int>(frames.size());
  auto at = [&](int i) -> const std::vector<float>& { return frames[static_cast<std::size_t>(i) % frames.size()]; };

  auto encoder = squadcomm::VoiceEncoder::create();
  auto decoder = squadcomm::VoiceDecoder::create();
  if (!encoder || !decoder) {
    std::printf("no Opus codec\n");
    return;
  }
  std::vector<squadcomm::Packet> packets;
  for (const auto& f : frames) {
    packets.push_back(*encoder->encode(f));
  }
  std::vector<float> decoded;
  decoded.reserve(squadcomm::kFrameSamples);

  std::printf("\nper 20 ms frame (%d frames of the recording, CPU time, best of 5 rounds):\n", n);
  const double encode = micros_per_call(n, [&](int i) { (void)encoder->encode(at(i)); });
  std::printf("  %-44s %8.1f us\n", "Opus encode", encode);
  for (const bool fec : {true, false}) {
    std::printf("  %-44s %8.1f us\n",
                fec ? "  libopus alone, error correction on" : "  libopus alone, error correction off",
                raw_opus_encode_micros(frames, fec));
  }
  std::printf("  %-44s %8.1f us\n", "Opus decode", micros_per_call(n, [&](int i) {
                decoded.clear();
                decoder->decode(packets[static_cast<std::size_t>(i)], decoded);
              }));
  std::printf("  %-44s %8.1f us\n", "Opus concealment", micros_per_call(n, [&](int) {
                decoded.clear();
                decoder->conceal(decoded);
              }));

  auto suppressor = squadcomm::make_noise_suppressor();
  std::array<float, squadcomm::kSuppressorFrame> in{}, out{};
  std::printf("  %-44s %8.1f us\n", "noise suppressor (two 10 ms halves)", micros_per_call(n, [&](int i) {
                for (std::size_t half = 0; half < 2; ++half) {
                  for (std::size_t k = 0; k < in.size(); ++k) {
                    in[k] = at(i)[half * in.size() + k] * 32768.0f;
                  }
                  suppressor->process(in, out);
                }
              }));

  struct Chain {
    const char* name;
    squadcomm::Settings settings;
  };
  squadcomm::Settings standard;
  standard.profile = squadcomm::Profile::Custom;
  standard.suppression = squadcomm::Suppression::Standard;
  squadcomm::Settings studio;
  studio.profile = squadcomm::Profile::Studio;
  const Chain chains[] = {{"voice isolation", squadcomm::Settings{}},
                          {"standard suppression", standard},
                          {"studio (no suppression)", studio}};
  std::vector<float> frame;
  for (const auto& c : chains) {
    // A fresh chain and encoder for each, as the encode thread starts with.
    squadcomm::CaptureChain chain;
    auto chain_encoder = squadcomm::VoiceEncoder::create();
    std::uint64_t now = 1;
    const double chain_us = micros_per_call(n, [&](int i) {
      frame = at(i);
      (void)squadcomm::process_capture_frame(chain, frame, c.settings, false, now += 20);
    });
    const double both = micros_per_call(n, [&](int i) {
      frame = at(i);
      (void)squadcomm::process_capture_frame(chain, frame, c.settings, false, now += 20);
      (void)chain_encoder->encode(frame);
    });
    std::printf("  capture chain, %-29s %8.1f us   with encode %8.1f us   (goal < 500 us)\n", c.name, chain_us, both);
  }
}

// The mixer from its first block on, as when the speakers start talking: the first run's blocks
// as they came (its mean, 99th percentile and worst), and each block's best time over the runs,
// whose worst is a cost that comes back in every run (a first-time path, a block that always
// does more) rather than a moment the machine was busy elsewhere.
void mixing(const std::vector<squadcomm::Packet>& packets) {
  constexpr int kBlocks = 3000;
  constexpr int kRuns = 5;
  std::printf("\nmixer per 480-sample block (10 ms), speakers talking all the time, CPU time (load %s):\n",
              load_average().c_str());
  for (int speakers : {1, 4, 8, 16}) {
    std::vector<double> first_run;
    std::vector<double> best(kBlocks, 1e300);
    for (int run = 0; run < kRuns; ++run) {
      squadcomm::Mixer mixer;
      std::array<float, squadcomm::kMixBlock> out{};
      std::uint64_t now = 1000;
      std::uint16_t seq = 0;
      auto feed = [&] {
        for (int s = 0; s < speakers; ++s) {
          const auto& packet = packets[(seq + static_cast<std::size_t>(s) * 7) % packets.size()];
          squadcomm::push_speaker_packet(mixer, static_cast<std::uint32_t>(s + 1), seq, packet, now);
        }
        ++seq;
      };
      for (int i = 0; i < 4; ++i) {
        feed();
        now += 20;
      }
      for (int b = 0; b < kBlocks; ++b) {
        if (b % 2 == 0) {
          feed();
        }
        const double start = cpu_micros();
        squadcomm::mix_playback(mixer, out, now);
        const double took = cpu_micros() - start;
        if (run == 0) {
          first_run.push_back(took);
        }
        best[static_cast<std::size_t>(b)] = std::min(best[static_cast<std::size_t>(b)], took);
        now += 10;
      }
    }
    double total = 0;
    for (double t : first_run) {
      total += t;
    }
    const auto worst = std::ranges::max_element(first_run);
    const auto steady_worst = std::ranges::max_element(best);
    std::vector<double> sorted = first_run;
    std::ranges::sort(sorted);
    // Every speaker's 20 ms frame is decoded in every other block: the 99th percentile is the
    // cost of a block that decodes all of them.
    std::printf(
        "  %2d speakers %7.1f us mean %7.1f us 99th percentile %7.1f us worst (block %4td); best of %d runs: worst "
        "%7.1f us (block %4td)   (goal < 1000 us)\n",
        speakers, total / kBlocks, sorted[sorted.size() * 99 / 100], *worst, worst - first_run.begin(), kRuns,
        *steady_worst, steady_worst - best.begin());
  }
}

void jitter(const std::vector<squadcomm::Packet>& packets) {
  squadcomm::JitterBuffer buffer;
  std::uint64_t now = 1000;
  std::uint16_t seq = 0;
  const int n = 100'000;
  const double us = micros_per_call(n, [&](int) {
    buffer.push(seq, packets[seq % packets.size()], now);
    (void)buffer.pop(now);
    ++seq;
    now += 20;
  });
  std::printf("\njitter buffer push and pop of one 20 ms frame: %.3f us\n", us);
}

}  // namespace

int main() {
  compare_suppressors();
  const auto recording = vantor::test::make_voice_recording(10.0, -45.0, 11);
  const auto frames = frames_of(recording.mixed);
  per_frame(frames);
  auto encoder = squadcomm::VoiceEncoder::create();
  std::vector<squadcomm::Packet> packets;
  for (std::size_t i = 50; i < 100; ++i) {
    packets.push_back(*encoder->encode(frames[i]));
  }
  mixing(packets);
  jitter(packets);
  return 0;
}
