/*
 * Wraps libopus for mono voice at kSampleRate. VoiceEncoder::create sets up a VOIP encoder with
 * the voice bitrate, in-band FEC and an expected loss rate, and encode turns one frame of exactly
 * kFrameSamples floats into a packet. VoiceDecoder::decode appends each packet's samples to the
 * caller's vector, and conceal appends a frame that libopus makes up when a packet is missing.
 * Each libopus failure becomes a text built by opus_error_text.
 */
#include "squadcomm/codec.h"

#include <opus.h>

#include <algorithm>
#include <array>

namespace squadcomm {

namespace {

constexpr std::size_t kMaxPacket = 1275;

}  // namespace

std::string opus_error_text(const char* function, int code) {
  // Codes outside -7..-1, positive ones included, are replaced by -8 before the lookup: -3 stays
  // -3, while 5 and -12 both become -8.
  if (code > -1 || code < -7) {
    code = -8;
  }
  return std::string("Opus: ") + function + ": " + opus_strerror(code);
}

void VoiceEncoder::Free::operator()(OpusEncoder* encoder) const {
  opus_encoder_destroy(encoder);
}
void VoiceDecoder::Free::operator()(OpusDecoder* decoder) const {
  opus_decoder_destroy(decoder);
}

VoiceEncoder::VoiceEncoder(OpusEncoder* encoder) : encoder_(encoder), output_(kMaxPacket, 0) {}

std::expected<VoiceEncoder, std::string> VoiceEncoder::create() {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (encoder == nullptr || error != OPUS_OK) {
    // A non-null encoder that came with a failed status is still owned here, so it is destroyed
    // before the error returns.
    if (encoder != nullptr) {
      opus_encoder_destroy(encoder);
    }
    return std::unexpected(opus_error_text("opus_encoder_create", error));
  }
  // A refused setting leaves libopus's default, which still makes a valid stream.
  (void)opus_encoder_ctl(encoder, OPUS_SET_BITRATE(kVoiceBitrate));
  (void)opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
  (void)opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(kVoiceLossPercent));
  return VoiceEncoder(encoder);
}

std::expected<Packet, std::string> VoiceEncoder::encode(std::span<const float> frame) {
  if (frame.size() != kFrameSamples) {
    return std::unexpected("a frame is " + std::to_string(frame.size()) + " samples, not " +
                           std::to_string(kFrameSamples));
  }
  // The packet is written into the reused output_ buffer, whose size caps its length; n is its
  // byte count.
  const opus_int32 n = opus_encode_float(encoder_.get(), frame.data(), static_cast<int>(kFrameSamples), output_.data(),
                                         static_cast<opus_int32>(output_.size()));
  if (n < 0) {
    return std::unexpected(opus_error_text("opus_encode_float", n));
  }
  return Packet(output_.begin(), output_.begin() + n);
}

std::expected<VoiceDecoder, std::string> VoiceDecoder::create() {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(kSampleRate, 1, &error);
  if (decoder == nullptr || error != OPUS_OK) {
    if (decoder != nullptr) {
      opus_decoder_destroy(decoder);
    }
    return std::unexpected(opus_error_text("opus_decoder_create", error));
  }
  return VoiceDecoder(decoder);
}

void VoiceDecoder::decode(std::span<const std::uint8_t> packet, std::vector<float>& out) {
  std::array<float, kFrameSamples> buffer;
  // An empty packet is passed as a null pointer, which libopus decodes as a lost packet; the final
  // 0 asks for no FEC recovery.
  const int n =
      opus_decode_float(decoder_.get(), packet.empty() ? nullptr : packet.data(),
                        static_cast<opus_int32>(packet.size()), buffer.data(), static_cast<int>(kFrameSamples), 0);
  // A packet that fails to decode is handled like a lost one.
  if (n < 0) {
    conceal(out);
    return;
  }
  // Appends to out rather than replacing it, with n clamped to kFrameSamples, the buffer's size.
  out.insert(out.end(), buffer.begin(),
             buffer.begin() + std::min<std::size_t>(static_cast<std::size_t>(n), kFrameSamples));
}

void VoiceDecoder::conceal(std::vector<float>& out) {
  std::array<float, kFrameSamples> buffer;
  const int n = opus_decode_float(decoder_.get(), nullptr, 0, buffer.data(), static_cast<int>(kFrameSamples), 0);
  if (n < 0) {
    // When even concealment fails, a full frame of zeros is appended in its place.
    out.insert(out.end(), kFrameSamples, 0.0f);
    return;
  }
  out.insert(out.end(), buffer.begin(),
             buffer.begin() + std::min<std::size_t>(static_cast<std::size_t>(n), kFrameSamples));
}

}  // namespace squadcomm
