#pragma once

// The theme as an endless stream: an Ogg Vorbis file decoded from memory as it plays, which
// starts again from its first sample when it runs out, without a gap.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

struct stb_vorbis;

namespace vantor::ui {

class LoopingVorbis {
 public:
  // Fails with the decoder's description when `ogg` doesn't decode. `ogg` must outlive the
  // object: it is read as the stream plays, never copied.
  [[nodiscard]] static std::expected<LoopingVorbis, std::string> open(std::span<const unsigned char> ogg);

  LoopingVorbis(LoopingVorbis&&) noexcept = default;
  LoopingVorbis& operator=(LoopingVorbis&&) noexcept = default;
  ~LoopingVorbis() = default;

  [[nodiscard]] int channels() const { return channels_; }
  [[nodiscard]] int sample_rate() const { return rate_; }
  // Frames in one round of the loop.
  [[nodiscard]] std::size_t length_frames() const;
  // Fills `out` (interleaved, `channels()` per frame) entirely, going round the loop as often as
  // it needs. Allocates nothing.
  void read(std::span<float> out);

 private:
  struct Close {
    void operator()(stb_vorbis* v) const;
  };
  LoopingVorbis(std::unique_ptr<stb_vorbis, Close> decoder, int channels, int rate)
      : decoder_(std::move(decoder)), channels_(channels), rate_(rate) {}

  std::unique_ptr<stb_vorbis, Close> decoder_;
  int channels_ = 0;
  int rate_ = 0;
};

}  // namespace vantor::ui
