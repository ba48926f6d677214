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
  for (const auto& [seq, packet] : frames_) {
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
  frames_.emplace(s, std::move(packet));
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
  }

  const std::int64_t k = next_seq_.value_or(frames_.empty() ? 0 : frames_.begin()->first);
  if (auto found = frames_.find(k); found != frames_.end()) {
    Packet packet = std::move(found->second);
    frames_.erase(found);
    next_seq_ = k + 1;
    misses_ = 0;
    return JitterFrame{std::move(packet)};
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
    return JitterWait{};
  }
  next_seq_ = k + 1;
  return JitterLost{};
}

}  // namespace squadcomm
