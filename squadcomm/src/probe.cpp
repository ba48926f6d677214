/*
 * Measures round-trip time to each relay in a list, each relay on its own thread. Each thread
 * connects, sends a series of one-byte binary frames, waits a bounded time for any binary reply to
 * each, and keeps the fastest round trip in whole milliseconds. The threads are started together
 * and then joined in list order, so the results come back in the same order as the relays. A relay
 * whose connection, thread or probe fails still gets an entry, with no time.
 */
#include "squadcomm/probe.h"

#include <algorithm>
#include <array>
#include <exception>
#include <future>
#include <limits>
#include <thread>
#include <variant>

#include "platform/thread.h"
#include "squadcomm/relay_link.h"

namespace squadcomm {
namespace {

using Clock = std::chrono::steady_clock;

struct ProbeThread {
  std::optional<std::future<std::optional<std::uint32_t>>> result;  // none: the thread didn't start
  std::thread thread;
};

std::optional<std::uint32_t> probe_thread_entry(const std::string& address, PlainLoopback loopback,
                                                const TlsConfigRef& tls) {
  vantor::platform::set_current_thread_name("squadcomm-ping");
  return probe_relay(address, loopback, tls);
}

std::vector<ProbeThread> spawn_probe_threads(const std::vector<RelayInfo>& relays, PlainLoopback loopback,
                                             const TlsConfigRef& tls) {
  // Sized to the relay list up front so that entry i always belongs to relay i, even when its
  // thread fails to start.
  std::vector<ProbeThread> threads(relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i) {
    try {
      std::packaged_task<std::optional<std::uint32_t>()> task(
          [address = relays[i].ping, loopback, tls] { return probe_thread_entry(address, loopback, tls); });
      auto result = task.get_future();
      threads[i].thread = std::thread(std::move(task));
      // The future is stored only after the thread exists, so a present result means a running
      // thread whose value can be collected.
      threads[i].result = std::move(result);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
      // A thread that can't be started leaves its relay without a result.
    }
  }
  return threads;
}

std::vector<RelayPing> join_probe_threads(const std::vector<RelayInfo>& relays, std::vector<ProbeThread>& threads) {
  std::vector<RelayPing> out;
  out.reserve(relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i) {
    RelayPing ping{.relay = relays[i].id};
    if (threads[i].thread.joinable()) {
      threads[i].thread.join();
    }
    // Joining first means the task has finished, so `get` returns at once; an exception the probe
    // threw is rethrown here.
    if (threads[i].result) {
      try {
        ping.ms = threads[i].result->get();
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
        // A probe that ended abnormally measured nothing.
      }
    }
    out.push_back(std::move(ping));
  }
  return out;
}

// Clamps negative durations to 0 and very long ones to the largest 32-bit value, so the narrowing
// cast cannot wrap.
std::uint32_t whole_ms(Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::optional<std::uint32_t> probe_relay(const std::string& address, PlainLoopback loopback, const TlsConfigRef& tls) {
  auto link = connect_relay(address, loopback, tls, kProbeConnectTimeout);
  if (!link) {
    return std::nullopt;
  }
  LinkCounters counters;
  std::optional<std::uint32_t> best;
  for (int exchange = 0; exchange < kProbeExchanges; ++exchange) {
    const auto t0 = Clock::now();
    // Each frame carries its exchange index as its only byte.
    const std::array<std::uint8_t, 1> frame{static_cast<std::uint8_t>(exchange)};
    if (!send_binary_message(*link, counters, frame)) {
      return std::nullopt;
    }
    bool answered = false;
    // Any binary message counts as the answer; other reads just give queued outgoing bytes a
    // chance to be written.
    while (!answered && Clock::now() < t0 + kProbeAnswerWait) {
      const LinkRead read = read_link_message(*link);
      if (std::holds_alternative<link_read::Binary>(read)) {
        answered = true;
      } else if (std::holds_alternative<link_read::Ended>(read)) {
        // A link that ends early still reports the fastest time from the exchanges that did
        // finish, or none if none did.
        return best;
      } else if (counters.pending && !write_pending(*link, counters)) {
        // The one-byte frame could not be pushed out.
        return std::nullopt;
      }
    }
    if (!answered) {
      return best;
    }
    const std::uint32_t ms = whole_ms(Clock::now() - t0);
    // Keeps the minimum: times of 42, 38 and 40 ms give 38.
    best = best ? std::min(*best, ms) : ms;
  }
  close_link(*link);
  return best;
}

std::vector<RelayPing> probe_relays(const std::vector<RelayInfo>& relays, PlainLoopback loopback,
                                    const TlsConfigRef& tls) {
  auto threads = spawn_probe_threads(relays, loopback, tls);
  return join_probe_threads(relays, threads);
}

std::vector<RelayPing> probe_relays(const std::vector<RelayInfo>& relays, PlainLoopback loopback) {
  // An empty list returns at once, without fetching the TLS configuration.
  if (relays.empty()) {
    return {};
  }
  return probe_relays(relays, loopback, voice_tls_config());
}

}  // namespace squadcomm
