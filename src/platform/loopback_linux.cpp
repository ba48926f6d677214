#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <expected>
#include <fstream>
#include <optional>
#include <string>

#include "platform/last_error.h"
#include "platform/loopback.h"

namespace vantor::platform {
namespace {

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

// An IPv4 end of a socket as the kernel's table shows it: the address in network order read
// as a number of this machine, the port in host order.
struct TableEnd {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const TableEnd&) const = default;
};

std::optional<TableEnd> socket_end(int fd, bool peer) {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if ((peer ? ::getpeername(fd, address, &size) : ::getsockname(fd, address, &size)) != 0) return std::nullopt;
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    return TableEnd{.address = v4.sin_addr.s_addr, .port = ntohs(v4.sin_port)};
  }
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return std::nullopt;
    TableEnd end{.port = ntohs(v6.sin6_port)};
    std::memcpy(&end.address, &v6.sin6_addr.s6_addr[12], 4);
    return end;
  }
  return std::nullopt;
}

template <typename T>
bool parse_hex(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" in /proc/net/tcp, or the IPv4-mapped form of /proc/net/tcp6
// ("0000000000000000FFFF00000100007F:1F90"; each 32-bit word printed as a number).
std::optional<TableEnd> parse_table_end(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  TableEnd end;
  if (!parse_hex(text.substr(colon + 1), end.port)) return std::nullopt;
  if (address.size() == 32) {
    std::uint32_t words[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (!parse_hex(address.substr(static_cast<std::size_t>(i) * 8, 8), words[i])) return std::nullopt;
    }
    if (words[0] != 0 || words[1] != 0 || words[2] != htonl(0xFFFF)) return std::nullopt;
    address.remove_prefix(24);
  }
  if (address.size() != 8 || !parse_hex(address, end.address)) return std::nullopt;
  return end;
}

// The owner of the socket whose own end is `local` and whose other end is `remote`, from one
// of the kernel's socket tables.
std::optional<uid_t> table_owner(const char* table, const TableEnd& local, const TableEnd& remote) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::string_view rest = line;
    std::string_view fields[8];
    int count = 0;
    while (count < 8) {
      const auto start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const auto end = rest.find(' ');
      fields[count++] = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (count < 8) continue;
    if (parse_table_end(fields[1]) != local || parse_table_end(fields[2]) != remote) continue;
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (error != std::errc()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

// The owner of the TCP socket whose own end is `local` and whose other end is `remote`, asked
// of the kernel's socket diagnostics (what `ss` asks): one lookup, however many sockets the
// system has. None when the kernel says there is no such socket; an error when the diagnostics
// can't be asked here (no netlink, a kernel without them).
std::expected<std::optional<uid_t>, std::error_code> diagnosed_owner(const TableEnd& local, const TableEnd& remote) {
  const UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!netlink.valid()) return std::unexpected(last_error());
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, no dump
  // An IPv6 socket on an IPv4-mapped address is found by its IPv4 ends too.
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0U;
  ask.request.id.idiag_sport = htons(local.port);
  ask.request.id.idiag_dport = htons(remote.port);
  ask.request.id.idiag_src[0] = local.address;
  ask.request.id.idiag_dst[0] = remote.address;
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.get(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::unexpected(last_error());
  }
  // The kernel answers while it takes the request: the answer is there already.
  alignas(nlmsghdr) char answer[1024];
  const ssize_t n = ::recv(netlink.get(), answer, sizeof answer, MSG_DONTWAIT);
  if (n < 0) return std::unexpected(last_error());
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(header, static_cast<unsigned>(n))) return std::unexpected(std::make_error_code(std::errc::bad_message));
  if (header->nlmsg_type == NLMSG_ERROR) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
      return std::unexpected(std::make_error_code(std::errc::bad_message));
    }
    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
    if (error == ENOENT) return std::optional<uid_t>();
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::unexpected(std::make_error_code(std::errc::bad_message));
  }
  return std::optional<uid_t>(static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid);
}

}  // namespace

bool LoopbackStream::peer_is_this_user() const {
  const auto mine = socket_end(fd_.get(), false);
  const auto theirs = socket_end(fd_.get(), true);
  if (!mine || !theirs) return false;
  // The other end's socket is the one whose own end is our peer and whose peer is us.
  auto owner = diagnosed_owner(*theirs, *mine);
  if (owner && !*owner) {
    // "No such socket" is also the answer of a kernel without TCP diagnostics; our own socket,
    // which surely exists, tells the two apart.
    const auto own = diagnosed_owner(*mine, *theirs);
    if (!own || !*own) owner = std::unexpected(std::make_error_code(std::errc::protocol_not_supported));
  }
  if (owner) return *owner && **owner == ::geteuid();
  // The tables list every socket of the system: reading them costs as much as there are
  // sockets, which another user can make many, so they are only the way where nothing else is.
  auto listed = table_owner("/proc/net/tcp", *theirs, *mine);
  if (!listed) listed = table_owner("/proc/net/tcp6", *theirs, *mine);
  return listed && *listed == ::geteuid();
}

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
    return std::unexpected(last_error());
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
