#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "platform/loopback.h"

namespace vantor::platform {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// A blocking socket with a time-out reports the time-out as "would block".
std::error_code last_io_error() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return std::make_error_code(std::errc::timed_out);
  return last_error();
}

timeval to_timeval(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  return tv;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

std::expected<LoopbackStream, std::error_code> LoopbackStream::connect(std::uint16_t port,
                                                                       std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(last_error());
  const sockaddr_in addr = loopback_address(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(last_error());
    pollfd p{.fd = fd.get(), .events = POLLOUT, .revents = 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return std::unexpected(last_error());
    if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return std::unexpected(last_error());
    if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  }
  // Back to blocking: later reads and writes wait, bounded by their time-outs.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  return LoopbackStream(std::move(fd));
}

std::expected<void, std::error_code> LoopbackStream::set_read_timeout(std::chrono::milliseconds timeout) {
  const timeval tv = to_timeval(timeout);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> LoopbackStream::set_write_timeout(std::chrono::milliseconds timeout) {
  const timeval tv = to_timeval(timeout);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> LoopbackStream::set_no_delay() {
  const int on = 1;
  if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> LoopbackStream::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_io_error());
    }
    // A send that takes nothing would repeat forever.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, std::error_code> LoopbackStream::receive(std::span<char> into) {
  const ssize_t n = ::recv(fd_.get(), into.data(), into.size(), 0);
  if (n < 0) {
    if (errno == EINTR) return std::unexpected(std::make_error_code(std::errc::interrupted));
    return std::unexpected(last_io_error());
  }
  return static_cast<std::size_t>(n);
}

std::expected<std::string, std::error_code> LoopbackStream::read_once(std::size_t max_bytes) {
  std::string buffer(max_bytes, '\0');
  ssize_t n = 0;
  do {
    n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(last_error());
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::expected<LoopbackListener, std::error_code> LoopbackListener::bind_any_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(last_error());
  const sockaddr_in addr = loopback_address(0);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(last_error());
  }
  if (::listen(fd.get(), 16) != 0) return std::unexpected(last_error());
  return LoopbackListener(std::move(fd));
}

std::expected<std::uint16_t, std::error_code> LoopbackListener::local_port() const {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return std::unexpected(last_error());
  }
  return ntohs(addr.sin_port);
}

std::expected<PeerAddress, std::error_code> LoopbackStream::peer_address() const {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  PeerAddress peer;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(peer.bytes.data(), &v4.sin_addr, 4);
    return peer;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    peer.v6 = true;
    std::memcpy(peer.bytes.data(), &v6.sin6_addr, 16);
    return peer;
  }
  return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
}

std::expected<LoopbackStream, std::error_code> LoopbackListener::accept() {
  int fd = -1;
  do {
    fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return LoopbackStream(UniqueFd(fd));
}

}  // namespace vantor::platform
