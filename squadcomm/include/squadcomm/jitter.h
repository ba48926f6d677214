#pragma once

// One remote speaker's jitter buffer: received Opus packets go in with their 16-bit sequence
// number and their arrival time on the audio clock; the mixer takes them out one 20 ms frame at a
// time. The buffer orders packets, refuses late and repeated ones, estimates the network jitter,
// waits before playing until enough audio is buffered for that jitter, bounds its delay by
// trimming, reports missing frames so that they can be concealed, and stops to buffer again when
// the speaker has gone quiet.
//
// While a stream plays, its delay is held near the target: the playback clock stalls now and
// then (a late playback turn, a device underrun) and the sender's clock runs a little fast or
// slow, and either would otherwise leave the delay where it drifted for as long as the stream
// lasts. Every two seconds the buffer looks at how long the frames it played had waited: when
// even the shortest wait was half a frame or more over the target, it sheds as many frames as
// bring that wait back to within half a frame of the target (a busy machine stalls playback
// often, and one frame per look would fall behind); when even the longest was more than three
// quarters of a frame under it, it plays one concealed frame more. Each happens on the quietest
// frame in reach (the smallest packet: Opus spends few bytes on quiet), within a second.
// Trimming above `max_frames` stays the hard cap.
//
// Not thread-safe: every buffer lives in the mixer and is touched only under the mixer's lock.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace squadcomm {

using Packet = std::vector<std::uint8_t>;

struct JitterSettings {
  std::uint64_t min_delay_ms = 60;   // lower bound of the target delay
  std::uint64_t max_delay_ms = 100;  // upper bound of the target delay; never below min_delay_ms
  std::uint64_t max_frames = 7;      // a buffer holding more frames than this trims itself
  std::uint32_t max_misses = 3;      // concealed misses on an empty buffer before playback stops
};

// The result of taking one frame.
struct JitterFrame {
  Packet packet;
  friend bool operator==(const JitterFrame&, const JitterFrame&) = default;
};
struct JitterLost {  // the frame due now is missing: conceal one frame
  friend bool operator==(const JitterLost&, const JitterLost&) = default;
};
struct JitterWait {  // nothing to play
  friend bool operator==(const JitterWait&, const JitterWait&) = default;
};
using JitterPop = std::variant<JitterFrame, JitterLost, JitterWait>;

class JitterBuffer {
 public:
  explicit JitterBuffer(JitterSettings settings = {}) : settings_(settings) {}

  // Stores the packet under its unwrapped sequence number, or refuses it (late, duplicate).
  // A jump of more than 500 frames ahead or 50 frames back of the next frame to play starts the
  // buffer over from this packet.
  void push(std::uint16_t seq16, Packet packet, std::uint64_t arrival_ms);

  // The frame due at `now_ms` (audio clock).
  [[nodiscard]] JitterPop pop(std::uint64_t now_ms);

  // The delay the buffer waits for before playing, from the jitter estimate, in whole ms.
  [[nodiscard]] std::uint64_t target_delay_ms() const;

  // Frames refused as late and frames discarded by trimming or shed to bring the delay back,
  // since creation. Callers add what these grew by to the mixer's totals.
  [[nodiscard]] std::uint64_t late() const { return late_; }
  [[nodiscard]] std::uint64_t trimmed() const { return trimmed_; }
  // Concealed frames played to let a delay that fell under the target grow back.
  [[nodiscard]] std::uint64_t stretched() const { return stretched_; }

  [[nodiscard]] double jitter_ms() const { return jitter_ms_; }
  [[nodiscard]] bool playing() const { return playing_; }
  [[nodiscard]] std::size_t buffered() const { return frames_.size(); }
  [[nodiscard]] std::optional<std::int64_t> next_seq() const { return next_seq_; }
  [[nodiscard]] std::optional<std::int64_t> highest_seq() const { return highest_seq_; }
  // The buffered sequence numbers, smallest first.
  [[nodiscard]] std::vector<std::int64_t> sequences() const;

 private:
  enum class Adjust : std::uint8_t { None, Shed, Stretch };
  struct Buffered {
    Packet packet;
    std::uint64_t arrival_ms = 0;
  };

  void reset();
  void trim();
  void restart_window();
  // Notes the wait of a frame played at `now_ms` and, at the end of a window, what to adjust.
  void watch_delay(std::uint64_t arrival_ms, std::uint64_t now_ms);
  // Whether the adjustment due may happen on frame `k` now: it is the quietest frame in reach,
  // or the adjustment has waited long enough.
  [[nodiscard]] bool quiet_enough(std::map<std::int64_t, Buffered>::const_iterator due) const;

  std::optional<std::int64_t> next_seq_;
  std::optional<std::int64_t> highest_seq_;
  std::optional<std::uint64_t> waiting_since_ms_;
  std::optional<std::pair<std::uint64_t, std::int64_t>> last_arrival_;
  JitterSettings settings_;
  std::map<std::int64_t, Buffered> frames_;
  double jitter_ms_ = 0.0;
  std::uint64_t late_ = 0;
  std::uint64_t trimmed_ = 0;
  std::uint64_t stretched_ = 0;
  std::uint32_t misses_ = 0;
  bool playing_ = false;
  // The delay watch: pops in this window, the shortest and longest wait of the frames played in
  // it, and an adjustment waiting for a quiet frame with the pops it has waited.
  std::uint32_t window_pops_ = 0;
  std::optional<std::uint64_t> shortest_wait_;
  std::optional<std::uint64_t> longest_wait_;
  Adjust adjust_ = Adjust::None;
  std::uint32_t adjust_waited_ = 0;
  std::uint64_t sheds_left_ = 0;  // frames still to shed for the adjustment due
};

// 3 × jitter + 40 ms, rounded half away from zero, clamped to the settings' bounds; a negative or
// not-a-number estimate counts as 0.
[[nodiscard]] std::uint64_t jitter_target_delay_ms(double jitter_ms, const JitterSettings& settings);

}  // namespace squadcomm
