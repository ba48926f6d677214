#include "squadcomm/jitter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace squadcomm {

namespace {

constexpr std::int64_t kFrameMs = 20;
// A packet this far ahead of, or behind, the next frame to play starts a new stream.
constexpr std::int64_t kResetAhead = 500;
constexpr std::int64_t kResetBehind = 50;
// The delay watch: a window of two seconds of playback; a shed when even the shortest wait in it
// was at least half a frame over the target (it then lands at most half a frame under), a
// stretch when even the longest was more than three quarters of a frame under. The gap between
// the two, wider than a frame, keeps one adjustment from calling for the other. An adjustment
// waits at most a second for a quiet frame.
constexpr std::uint32_t kWindowPops = 100;
constexpr std::uint64_t kShedAboveMs = kFrameMs / 2;
constexpr std::uint64_t kStretchBelowMs = kFrameMs * 3 / 4;
constexpr std::uint32_t kAdjustPatience = 50;

}  // namespace

std::uint64_t jitter_target_delay_ms(double jitter_ms, const JitterSettings& settings) {
  const double raw = std::round(3.0 * jitter_ms + 40.0);
  std::uint64_t delay = 0;
  if (raw >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    delay = std::numeric_limits<std::uint64_t>::max();
  } else if (raw > 0.0) {  // false for not-a-number too
    delay = static_cast<std::uint64_t>(raw);
  }
  return std::clamp(delay, settings.min_delay_ms, settings.max_delay_ms);
}

std::uint64_t JitterBuffer::target_delay_ms() const {
  return jitter_target_delay_ms(jitter_ms_, settings_);
}

std::vector<std::int64_t> JitterBuffer::sequences() const {
  std::vector<std::int64_t> out;
  out.reserve(frames_.size());
  for (const auto& [seq, frame] : frames_) {
    out.push_back(seq);
  }
  return out;
}

void JitterBuffer::reset() {
  frames_.clear();
  next_seq_.reset();
  highest_seq_.reset();
  waiting_since_ms_.reset();
  last_arrival_.reset();
  misses_ = 0;
  playing_ = false;
  adjust_ = Adjust::None;
  restart_window();
}

void JitterBuffer::restart_window() {
  window_pops_ = 0;
  shortest_wait_.reset();
  longest_wait_.reset();
}

void JitterBuffer::watch_delay(std::uint64_t arrival_ms, std::uint64_t now_ms) {
  const std::uint64_t wait = now_ms > arrival_ms ? now_ms - arrival_ms : 0;
  shortest_wait_ = std::min(shortest_wait_.value_or(wait), wait);
  longest_wait_ = std::max(longest_wait_.value_or(wait), wait);
}

bool JitterBuffer::quiet_enough(std::map<std::int64_t, Buffered>::const_iterator due) const {
  if (adjust_waited_ >= kAdjustPatience) {
    return true;
  }
  // Quieter than some frame in reach and louder than none; frames all of one size (a constant
  // bit rate) tell nothing, and the adjustment waits out its patience.
  const std::size_t size = due->second.packet.size();
  bool quieter = false;
  for (const auto& [seq, frame] : frames_) {
    if (frame.packet.size() < size) {
      return false;
    }
    quieter = quieter || frame.packet.size() > size;
  }
  return quieter;
}

void JitterBuffer::push(std::uint16_t seq16, Packet packet, std::uint64_t arrival_ms) {
  std::int64_t s = seq16;
  if (highest_seq_) {
    const auto low = static_cast<std::uint16_t>(*highest_seq_ & 0xFFFF);
    const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(seq16 - low));
    s = *highest_seq_ + d;
  }
  if (next_seq_) {
    if (s > *next_seq_ + kResetAhead || s < *next_seq_ - kResetBehind) {
      reset();
      s = seq16;
    } else if (s < *next_seq_) {
      ++late_;
      return;
    }
  }
  if (frames_.contains(s)) {
    return;
  }

  const bool idle = frames_.empty() && !playing_;
  if (!idle && last_arrival_) {
    const auto [t0, s0] = *last_arrival_;
    const std::int64_t n = s - s0;
    if (n > 0) {
      const double d = (static_cast<double>(arrival_ms) - static_cast<double>(t0)) - static_cast<double>(kFrameMs * n);
      jitter_ms_ += (std::abs(d) - jitter_ms_) / 16.0;
      last_arrival_ = {arrival_ms, s};
    }
  } else {
    last_arrival_ = {arrival_ms, s};
  }

  highest_seq_ = highest_seq_ ? std::max(*highest_seq_, s) : s;
  frames_.emplace(s, Buffered{std::move(packet), arrival_ms});
  if (!playing_ && !waiting_since_ms_) {
    waiting_since_ms_ = arrival_ms;
  }
  trim();
}

void JitterBuffer::trim() {
  if (frames_.size() <= settings_.max_frames) {
    return;
  }
  const std::uint64_t keep = std::max<std::uint64_t>(target_delay_ms() / kFrameMs, 1) + 1;
  while (frames_.size() > keep) {
    const auto oldest = frames_.begin();
    if (playing_) {
      next_seq_ = oldest->first + 1;
    }
    frames_.erase(oldest);
    ++trimmed_;
  }
  if (playing_ && !frames_.empty() && next_seq_) {
    next_seq_ = std::max(*next_seq_, frames_.begin()->first);
  }
  // The cap has set the delay afresh: what the watch saw before no longer holds.
  adjust_ = Adjust::None;
  restart_window();
}

JitterPop JitterBuffer::pop(std::uint64_t now_ms) {
  if (!playing_) {
    if (!waiting_since_ms_) {
      return JitterWait{};
    }
    if (frames_.empty()) {
      waiting_since_ms_.reset();
      return JitterWait{};
    }
    const std::uint64_t target = target_delay_ms();
    const bool waited = now_ms >= *waiting_since_ms_ + target;
    const bool enough = frames_.size() * kFrameMs >= target + kFrameMs;
    if (!waited && !enough) {
      return JitterWait{};
    }
    playing_ = true;
    waiting_since_ms_.reset();
    misses_ = 0;
    next_seq_ = frames_.begin()->first;
    adjust_ = Adjust::None;
    restart_window();
  }

  if (++window_pops_ >= kWindowPops) {
    if (adjust_ == Adjust::None && shortest_wait_ && longest_wait_) {
      const std::uint64_t target = target_delay_ms();
      if (*shortest_wait_ >= target + kShedAboveMs) {
        adjust_ = Adjust::Shed;
        sheds_left_ = (*shortest_wait_ - target + kShedAboveMs) / static_cast<std::uint64_t>(kFrameMs);
      } else if (*longest_wait_ + kStretchBelowMs < target) {
        adjust_ = Adjust::Stretch;
      }
      adjust_waited_ = 0;
    }
    restart_window();
  }

  std::int64_t k = next_seq_.value_or(frames_.empty() ? 0 : frames_.begin()->first);
  auto found = frames_.find(k);
  if (found != frames_.end() && adjust_ != Adjust::None) {
    const bool now_is_the_time = quiet_enough(found);
    ++adjust_waited_;
    if (now_is_the_time && adjust_ == Adjust::Stretch) {
      // A concealed frame before this one; it stays the next to play.
      adjust_ = Adjust::None;
      ++stretched_;
      restart_window();
      return JitterLost{};
    }
    const auto after = std::next(found);
    if (now_is_the_time && after != frames_.end() && after->first == k + 1) {
      // Shed only with the following frame here to take its turn, so that nothing is concealed.
      frames_.erase(found);
      ++trimmed_;
      adjust_waited_ = 0;
      if (--sheds_left_ == 0) {
        adjust_ = Adjust::None;
        restart_window();
      }
      found = after;
      k = k + 1;
    }
  }
  if (found != frames_.end()) {
    Buffered frame = std::move(found->second);
    frames_.erase(found);
    next_seq_ = k + 1;
    misses_ = 0;
    watch_delay(frame.arrival_ms, now_ms);
    return JitterFrame{std::move(frame.packet)};
  }
  if (!frames_.empty()) {
    next_seq_ = k + 1;
    return JitterLost{};
  }
  if (++misses_ > settings_.max_misses) {
    // The speaker has gone quiet. The next utterance continues the sender's numbering without a
    // gap, so the next frame to play is forgotten too: kept, it would turn that utterance's
    // first frames into late ones. The highest sequence stays for unwrapping.
    playing_ = false;
    misses_ = 0;
    next_seq_.reset();
    adjust_ = Adjust::None;
    return JitterWait{};
  }
  next_seq_ = k + 1;
  return JitterLost{};
}

}  // namespace squadcomm
