/*
 * Gives the audio code a millisecond clock counted from its construction, and lists the remote
 * talkers still speaking.
 */
#include "squadcomm/audio_state.h"

#include <chrono>

namespace squadcomm {

AudioClock::AudioClock(const vantor::Clock& clock) : clock_(clock), started_at_(clock.now()) {}

std::uint64_t AudioClock::now_ms() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - started_at_).count();
  // The +1 keeps every reading above 0; speaking_list treats a last_packet_ms of 0 as no packet. A
  // reading at construction gives 1.
  return static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed) + 1;
}

std::vector<std::pair<std::uint32_t, float>> speaking_list(const Mixer& mixer, std::uint64_t now_ms) {
  std::vector<std::pair<std::uint32_t, float>> out;
  for (const auto& [id, entry] : mixer.speakers) {
    if (id != kLoopbackSpeaker && entry.last_packet_ms != 0 && now_ms < entry.last_packet_ms + kSpeakingHoldMs) {
      out.emplace_back(id, entry.level);
    }
  }
  return out;
}

}  // namespace squadcomm
