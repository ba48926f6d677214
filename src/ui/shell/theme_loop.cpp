#define STB_VORBIS_HEADER_ONLY
#include "ui/shell/theme_loop.h"

#include <stb_vorbis.h>
// The setting is this file's own, kept from the batch neighbours after it.
#undef STB_VORBIS_HEADER_ONLY

#include <algorithm>
#include <string>

namespace vantor::ui {

void LoopingVorbis::Close::operator()(stb_vorbis* v) const {
  stb_vorbis_close(v);
}

std::expected<LoopingVorbis, std::string> LoopingVorbis::open(std::span<const unsigned char> ogg) {
  if (ogg.empty()) {
    return std::unexpected(std::string("the stream is empty"));
  }
  int error = 0;
  std::unique_ptr<stb_vorbis, Close> decoder(
      stb_vorbis_open_memory(ogg.data(), static_cast<int>(ogg.size()), &error, nullptr));
  if (!decoder) {
    return std::unexpected("stb_vorbis error " + std::to_string(error));
  }
  const stb_vorbis_info info = stb_vorbis_get_info(decoder.get());
  if (info.channels < 1 || info.sample_rate == 0) {
    return std::unexpected(std::string("the stream has no audio"));
  }
  // A stream that gives no sample at all would leave read() going round for ever.
  float probe[16];
  if (stb_vorbis_get_samples_float_interleaved(decoder.get(), info.channels, probe, std::min(16, info.channels)) == 0 ||
      stb_vorbis_seek_start(decoder.get()) == 0) {
    return std::unexpected("stb_vorbis error " + std::to_string(stb_vorbis_get_error(decoder.get())));
  }
  return LoopingVorbis(std::move(decoder), info.channels, static_cast<int>(info.sample_rate));
}

std::size_t LoopingVorbis::length_frames() const {
  return stb_vorbis_stream_length_in_samples(decoder_.get());
}

void LoopingVorbis::read(std::span<float> out) {
  std::size_t done = 0;
  bool restarted = false;
  while (done < out.size()) {
    const int frames = stb_vorbis_get_samples_float_interleaved(decoder_.get(), channels_, out.data() + done,
                                                                static_cast<int>(out.size() - done));
    if (frames > 0) {
      done += static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
      restarted = false;
      continue;
    }
    // The end: back to the first sample. Twice in a row without a sample means the stream
    // broke while playing; the rest is silence rather than a loop that never ends.
    if (restarted || stb_vorbis_seek_start(decoder_.get()) == 0) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), 0.0f);
      return;
    }
    restarted = true;
  }
}

}  // namespace vantor::ui
