#include "voice/link_views.h"

#include <chrono>
#include <cmath>
#include <string>
#include <variant>

namespace vantor::voice {

namespace {

namespace ls = squadcomm::link_state;

std::uint64_t seconds_left(squadcomm::Instant retry_at, squadcomm::Instant now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(retry_at - now).count();
  if (ms <= 0) return 1;
  return std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(ms) + 999) / 1000);
}

}  // namespace

std::vector<std::pair<std::int64_t, squadcomm::ServerLinkView>> link_views(
    const std::map<std::int64_t, squadcomm::LinkStatus>& links, squadcomm::Instant now) {
  std::vector<std::pair<std::int64_t, squadcomm::ServerLinkView>> views;
  views.reserve(links.size());
  for (const auto& [server, link] : links) {
    squadcomm::ServerLinkView view;
    view.status = std::string(squadcomm::link_state_text(link.state));
    if (const auto* retrying = std::get_if<ls::Retrying>(&link.state)) {
      view.retry_in = seconds_left(retrying->retry_at, now);
      view.why = retrying->why;
    } else if (const auto* refused = std::get_if<ls::Refused>(&link.state)) {
      view.why = refused->text;
    }
    view.uid = link.uid;
    view.presence = link.presence;
    view.unread = link.unread;
    views.emplace_back(server, std::move(view));
  }
  return views;
}

float round_speaker_level(float level) {
  // In double: 0.375f is exact, and its 7.5 must round away from zero, not to even.
  return static_cast<float>(std::round(static_cast<double>(level) * 20.0) / 20.0);
}

}  // namespace vantor::voice
