#pragma once

// The relay latency probe: how far each relay is, so that a server's owner can move the server
// to the closest one. Every relay is measured at the same time on its own short-lived thread
// ("squadcomm-ping"): it connects, then sends up to four one-byte binary frames one at a time,
// each answered by any binary frame, and reports the smallest round trip in whole milliseconds.
// A relay that cannot be measured (refused address, no connection, no answer) has no result;
// the probe gives no words. It blocks its caller (a background job, never the window thread)
// for at most about 4 s plus 4 x 2 s.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "squadcomm/records.h"
#include "squadcomm/relay_address.h"
#include "squadcomm/tls.h"

namespace squadcomm {

inline constexpr int kProbeExchanges = 4;
inline constexpr std::chrono::milliseconds kProbeAnswerWait{2000};

struct RelayPing {
  std::string relay;                // the relay's id
  std::optional<std::uint32_t> ms;  // the smallest round trip; none when not measured

  bool operator==(const RelayPing&) const = default;
};

// One result per relay, in the order of `relays`, measuring each at its probe address.
[[nodiscard]] std::vector<RelayPing> probe_relays(const std::vector<RelayInfo>& relays, PlainLoopback loopback);
// The same with a TLS configuration of the caller's (tests with their own authority).
[[nodiscard]] std::vector<RelayPing> probe_relays(const std::vector<RelayInfo>& relays, PlainLoopback loopback,
                                                  const TlsConfigRef& tls);

// One probe, on the calling thread.
[[nodiscard]] std::optional<std::uint32_t> probe_relay(const std::string& address, PlainLoopback loopback,
                                                       const TlsConfigRef& tls);

}  // namespace squadcomm
