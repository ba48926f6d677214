#pragma once

// TCP on the loopback address 127.0.0.1: a listener on a port the system picks, and the
// streams between launchers on one computer.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/process.h"

namespace vantor::platform {

// The address of a stream's other end: IPv4 in the first four bytes, or IPv6 in all sixteen.
struct PeerAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const PeerAddress&) const = default;
};

class LoopbackStream {
 public:
  LoopbackStream() = default;
  explicit LoopbackStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // Connects to 127.0.0.1:`port`, giving up after `timeout`.
  [[nodiscard]] static std::expected<LoopbackStream, std::error_code> connect(std::uint16_t port,
                                                                              std::chrono::milliseconds timeout);

  // Reads that wait longer than `timeout` fail with std::errc::timed_out.
  [[nodiscard]] std::expected<void, std::error_code> set_read_timeout(std::chrono::milliseconds timeout);
  // A send that can't hand over a single byte for longer than `timeout` fails with
  // std::errc::timed_out.
  [[nodiscard]] std::expected<void, std::error_code> set_write_timeout(std::chrono::milliseconds timeout);
  // Sends small writes at once rather than gathering them.
  [[nodiscard]] std::expected<void, std::error_code> set_no_delay();
  // Sends every byte, going on after short sends and interruptions. Never raises SIGPIPE: a
  // closed peer is an error like any other.
  [[nodiscard]] std::expected<void, std::error_code> send_all(std::string_view bytes);
  // One read of at most `max_bytes`; an empty text means the other end closed.
  [[nodiscard]] std::expected<std::string, std::error_code> read_once(std::size_t max_bytes);
  // One read into `into`: the count of bytes, 0 when the other end closed (or shut this end
  // down for reading). A read that waited out its time-out fails with std::errc::timed_out, one
  // cut short by a signal with std::errc::interrupted.
  [[nodiscard]] std::expected<std::size_t, std::error_code> receive(std::span<char> into);
  // The other end's address.
  [[nodiscard]] std::expected<PeerAddress, std::error_code> peer_address() const;
  // Whether the other end's socket belongs to this process's user, as the kernel's socket
  // diagnostics tell in one lookup (its table of every TCP socket where they can't be asked).
  // False when the kernel knows no such socket (gone already, or not on this computer): a
  // listener that serves only its own user closes such a connection unread.
  [[nodiscard]] bool peer_is_this_user() const;

 private:
  UniqueFd fd_;
};

class LoopbackListener {
 public:
  LoopbackListener() = default;

  // Listens on 127.0.0.1 at a free port that the system picks.
  [[nodiscard]] static std::expected<LoopbackListener, std::error_code> bind_any_port();

  [[nodiscard]] std::expected<std::uint16_t, std::error_code> local_port() const;
  // Waits for the next connection.
  [[nodiscard]] std::expected<LoopbackStream, std::error_code> accept();

 private:
  explicit LoopbackListener(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vantor::platform
