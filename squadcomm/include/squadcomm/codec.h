#pragma once

// Opus for team voice: the encoder of the player's outgoing voice and the decoders of the
// speakers heard. Every frame is 20 ms of mono 48 kHz audio, 960 samples.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "squadcomm/jitter.h"

struct OpusEncoder;
struct OpusDecoder;

namespace squadcomm {

inline constexpr std::size_t kFrameSamples = 960;
inline constexpr int kSampleRate = 48000;
// The encoder's bit rate, and the packet loss it prepares its forward error correction for.
inline constexpr int kVoiceBitrate = 24000;
inline constexpr int kVoiceLossPercent = 5;

// A mono VoIP Opus encoder at 24 kbit/s with in-band forward error correction, and its reused
// 1275-byte output buffer (the largest Opus packet).
class VoiceEncoder {
 public:
  [[nodiscard]] static std::expected<VoiceEncoder, std::string> create();

  // One packet from exactly 960 samples; any other length is refused with a text naming it.
  [[nodiscard]] std::expected<Packet, std::string> encode(std::span<const float> frame);

 private:
  struct Free {
    void operator()(OpusEncoder* encoder) const;
  };
  explicit VoiceEncoder(OpusEncoder* encoder);
  std::unique_ptr<OpusEncoder, Free> encoder_;
  std::vector<std::uint8_t> output_;
};

// A mono 48 kHz Opus decoder. Every call appends whole frames: a packet that libopus refuses
// is concealed instead, and a concealment that fails gives 960 samples of silence, so the
// speaker's timeline never loses a frame.
class VoiceDecoder {
 public:
  [[nodiscard]] static std::expected<VoiceDecoder, std::string> create();

  // Appends the packet's samples (at most 960); an empty packet is decoded as a lost one.
  void decode(std::span<const std::uint8_t> packet, std::vector<float>& out);
  // Appends one concealed frame in place of a lost packet.
  void conceal(std::vector<float>& out);

 private:
  struct Free {
    void operator()(OpusDecoder* decoder) const;
  };
  explicit VoiceDecoder(OpusDecoder* decoder) : decoder_(decoder) {}
  std::unique_ptr<OpusDecoder, Free> decoder_;
};

// "Opus: {function}: {libopus's text for the code}"; codes libopus does not define read as -8.
[[nodiscard]] std::string opus_error_text(const char* function, int code);

}  // namespace squadcomm
