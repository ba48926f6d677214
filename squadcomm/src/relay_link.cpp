// The relay connection on Boost.Beast's WebSocket over Asio (plain TCP or OpenSSL). Beast and
// Asio stay inside this file.
//
// Beast's blocking calls have no time-outs and a failed one leaves the stream unusable, so the
// link drives everything asynchronously on its own `io_context`, which it runs only from the
// calling thread and only for a bounded time: one read is kept outstanding (its result waits in
// `inbox` until taken), and at most one write is in flight, fed from the link's own send queue.
// Other threads may only post a wake-up to that `io_context`, through the link's waker.

#include "squadcomm/relay_link.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "fields.h"
#include "squadcomm/relay_messages.h"

namespace squadcomm {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxAddressesTried = 6;
// How long an abandoned step may take to give its handler back once its socket is closed.
constexpr std::chrono::milliseconds kCloseWait{50};
// How long the goodbye at the end of a connection (close frames, TLS close notification, the
// relay's end of TCP) may take before the socket is closed anyway.
constexpr std::chrono::milliseconds kGoodbyeWait{250};
constexpr std::size_t kMaxCloseReasonChars = 123;

std::string io_error_words(const error_code& ec, std::string_view detail = {}) {
  if (ec == net::error::connection_refused) {
    return "connection refused";
  }
  if (ec == net::error::would_block || ec == net::error::timed_out || ec == net::error::try_again) {
    return "timed out";
  }
  std::string text = ec.message();
  if (!detail.empty()) {
    text += " (";
    text += detail;
    text += ')';
  }
  std::string lower = text;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("certificate") != std::string::npos) {
    return "secure connection failed (" + text + ")";
  }
  return "connection failed (" + text.substr(0, 100) + ")";
}

bool is_socket_error(const error_code& ec) {
  const auto& category = ec.category();
  return category == boost::system::system_category() || category == boost::system::generic_category() ||
         category == net::error::get_misc_category() || category == net::error::get_netdb_category() ||
         category == net::error::get_addrinfo_category() || category == net::error::get_ssl_category() ||
         category == net::ssl::error::get_stream_category();
}

std::string link_error_words(const error_code& ec) {
  if (is_socket_error(ec)) {
    return io_error_words(ec);
  }
  return ec.message().substr(0, 120);
}

// A DNS name the TLS layer can send and check: dot-separated labels of letters, digits, hyphens
// and underscores, each 1 to 63 long, at most 253 in all; one final dot allowed.
bool is_dns_name(std::string_view host) {
  if (host.ends_with('.')) {
    host.remove_suffix(1);
  }
  if (host.empty() || host.size() > 253) {
    return false;
  }
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) {
        return false;
      }
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) {
      return false;
    }
  }
  return label > 0;
}

bool is_ip_address(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

RelayClose read_close(const websocket::close_reason& reason) {
  return RelayClose{
      .code = reason.code,
      .reason = clip_text(std::string_view(reason.reason.data(), reason.reason.size()), kMaxCloseReasonChars)};
}

// The WebSocket layer ends every closing handshake, and every failure it answers with a close
// frame, with a "teardown" of the stream below: it waits for the relay to end TCP (over TLS, to
// answer the close notification) before the read that saw the close finishes. A relay that keeps
// TCP open after its close frame would hold the link until then, and a teardown that fails
// replaces the close's or the failure's own words with its own. These stream types end the
// teardown at once, so the read ends with the right words as soon as the link's close frame is
// out; `close()` then says the TLS and TCP goodbye itself, with a bounded wait.
class LinkSocket : public tcp::socket {
 public:
  using tcp::socket::basic_stream_socket;
};

class LinkTlsStream : public beast::ssl_stream<tcp::socket> {
 public:
  using beast::ssl_stream<tcp::socket>::ssl_stream;
};

template <class Stream, class Handler>
void end_teardown_now(Stream& stream, Handler&& handler) {
  net::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

template <class Handler>
void async_teardown(beast::role_type /*role*/, LinkSocket& stream, Handler&& handler) {
  end_teardown_now(stream, std::forward<Handler>(handler));
}

template <class Handler>
void async_teardown(beast::role_type /*role*/, LinkTlsStream& stream, Handler&& handler) {
  end_teardown_now(stream, std::forward<Handler>(handler));
}

struct Outgoing {
  enum class Kind : std::uint8_t { Text, Binary, Ping };
  Kind kind;
  std::string bytes;
};

enum class Queued : std::uint8_t { Ok, Full, Broken };

// What a waker handed to other threads reaches: the link's `io_context` while the link lives.
// The waker may outlive the link (it sits in channels), so the link cuts it off as it goes.
struct WakeTarget {
  std::mutex mutex;
  net::io_context* ioc = nullptr;   // under `mutex`; null once the link is gone
  std::atomic<bool> posted{false};  // a wake-up is on its way: later rings need not post another
  bool woken = false;               // link thread only: a wake-up arrived since the last wait
};

}  // namespace

// The stream-independent half: the io_context, the send queue and the read slot.
class RelayLink::Impl {
 public:
  virtual ~Impl() = default;

  // Runs the io_context until `done()` holds or `deadline` passes; true when `done()` holds.
  template <class Done>
  bool run_until(Done done, Clock::time_point deadline) {
    while (!done()) {
      if (Clock::now() >= deadline) {
        return false;
      }
      if (ioc_.stopped()) {
        ioc_.restart();
      }
      if (ioc_.run_one_until(deadline) == 0) {
        return done();
      }
    }
    return true;
  }

  Impl() { wake_.target->ioc = &ioc_; }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // After a failed write the WebSocket layer gives up every read, so only what had arrived
  // before is read, then the write's own words. With no wait, only what has already arrived
  // is taken.
  LinkRead read(std::chrono::milliseconds wait) {
    if (!inbox_ && !reading_ && !broken()) {
      start_read();
    }
    if (!write_error_ && !inbox_ && !control_seen_) {
      if (wait.count() > 0) {
        run_until([this] { return inbox_.has_value() || control_seen_; }, Clock::now() + wait);
      } else {
        run_ready();
      }
    }
    if (inbox_) {
      LinkRead out = std::move(*inbox_);
      inbox_.reset();
      return out;
    }
    if (auto words = broken_end()) {
      return link_read::Ended{std::move(*words)};
    }
    if (control_seen_) {
      control_seen_ = false;
      return link_read::Control{};
    }
    return link_read::Nothing{};
  }

  Queued enqueue(Outgoing::Kind kind, std::string bytes) {
    // What has arrived is read first. A relay that said its last word (a close, an error) and
    // went would fail this write, and after a failed write the WebSocket layer drops what it
    // has not yet read: the link would end with the write's words instead of the relay's.
    run_ready();
    if (broken()) {
      return Queued::Broken;
    }
    if (queued_bytes_ + bytes.size() > kMaxQueuedBytes) {
      return Queued::Full;
    }
    queued_bytes_ += bytes.size();
    queue_.push_back(Outgoing{kind, std::move(bytes)});
    if (!writing_) {
      start_write();
    }
    return Queued::Ok;
  }

  std::expected<void, std::string> flush(LinkCounters& counters) {
    if (!queue_.empty() && !broken()) {
      run_until([this] { return queue_.empty() || broken(); }, Clock::now() + kLinkTurnWait);
    }
    if (auto words = broken_words()) {
      return std::unexpected(*words);
    }
    counters.pending = !queue_.empty();
    return {};
  }

  [[nodiscard]] bool idle() const { return queue_.empty(); }

  // Sleeps in one wait on the socket until a message or control frame is there to read, the
  // connection breaks, a waker rings, or `deadline`. Queued output keeps going out meanwhile.
  void wait(Clock::time_point deadline) {
    if (!inbox_ && !reading_ && !broken()) {
      start_read();
    }
    run_until([this] { return inbox_.has_value() || control_seen_ || broken() || wake_.target->woken; }, deadline);
    wake_.target->woken = false;
  }

  // Rings from any thread: posts one wake-up to the link's `io_context` unless one is already
  // on its way; does nothing once the link is gone.
  [[nodiscard]] std::function<void()> waker() const {
    return [target = wake_.target] {
      std::lock_guard lock(target->mutex);
      if (target->ioc == nullptr || target->posted.exchange(true)) {
        return;
      }
      net::post(*target->ioc, [target] {
        target->posted = false;
        target->woken = true;
      });
    };
  }

  // Why the link is broken; none while it isn't.
  [[nodiscard]] std::optional<EndWords> broken_end() const {
    if (write_error_) {
      // The relay's close, once read, says why the link ended, even when one of the link's own
      // writes failed against the end of TCP that followed it.
      return relay_close_ ? EndWords(*relay_close_) : EndWords(link_error_words(*write_error_));
    }
    if (ended_) {
      return EndWords("the socket closed");
    }
    return std::nullopt;
  }

  // The same, as a failed send's words. Their reader may be a log line: the link thread reads
  // the relay's close itself (`broken_end`) before a send's words would decide anything.
  [[nodiscard]] std::optional<std::string> broken_words() const {
    return broken_end().transform([](const EndWords& words) { return end_words(words, WordsFor::Log); });
  }

  // Close frame without code, over TLS the close notification, then the socket closed.
  virtual void close() = 0;

 protected:
  virtual void start_read() = 0;
  virtual void start_write() = 0;

  [[nodiscard]] bool broken() const { return write_error_.has_value() || ended_; }

  // Runs what is ready now, without waiting.
  void run_ready() {
    if (ioc_.stopped()) {
      ioc_.restart();
    }
    ioc_.poll();
  }

  // Cuts the wakers off before the `io_context` goes; the derived destructor runs first, so
  // this is the first thing every link's end does with the `io_context` still whole.
  struct WakeCutOff {
    std::shared_ptr<WakeTarget> target = std::make_shared<WakeTarget>();
    WakeCutOff() = default;
    WakeCutOff(const WakeCutOff&) = delete;
    WakeCutOff& operator=(const WakeCutOff&) = delete;
    ~WakeCutOff() {
      std::lock_guard lock(target->mutex);
      target->ioc = nullptr;
    }
  };

  net::io_context ioc_{1};
  WakeCutOff wake_;  // after `ioc_`, so that it goes first
  beast::flat_buffer read_buffer_;
  bool reading_ = false;
  std::optional<LinkRead> inbox_;  // a finished read, waiting to be taken
  bool control_seen_ = false;
  // The relay's close frame, from the moment it is read until a read reports it.
  std::optional<RelayClose> relay_close_;
  bool ended_ = false;          // a read failed: the stream is finished
  std::deque<Outgoing> queue_;  // the front is in flight while `writing_`
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  std::optional<error_code> write_error_;
};

namespace {

template <class NextLayer>
class WsLink final : public RelayLink::Impl {
 public:
  template <class... Args>
  explicit WsLink(Args&&... next_layer_args) : ws_(ioc_, std::forward<Args>(next_layer_args)...) {}

  ~WsLink() override {
    error_code ignored;
    socket().close(ignored);
  }

  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }
  websocket::stream<NextLayer>& ws() { return ws_; }

  // Connects to the first of `endpoints` that answers within `timeout` each.
  error_code connect(const tcp::resolver::results_type& endpoints, std::chrono::milliseconds timeout) {
    error_code last = net::error::host_not_found;
    std::size_t tried = 0;
    for (const auto& entry : endpoints) {
      if (tried++ == kMaxAddressesTried) {
        break;
      }
      const auto result = std::make_shared<std::optional<error_code>>();
      socket().async_connect(entry.endpoint(), [result](const error_code& ec) { *result = ec; });
      if (!run_until([&] { return result->has_value(); }, Clock::now() + timeout)) {
        abandon([&] { return result->has_value(); });
        last = net::error::timed_out;
        continue;
      }
      if (!**result) {
        return {};
      }
      last = **result;
      error_code ignored;
      socket().close(ignored);
    }
    return last;
  }

  // Runs one asynchronous step started by `start` (which gets the completion handler) within
  // `timeout`; a step that doesn't finish in time gives `timed_out`. Completion handlers own
  // what they write to, so one that runs late, after its step was given up, harms nothing.
  template <class Start>
  error_code step(Start start, std::chrono::milliseconds timeout) {
    const auto result = std::make_shared<std::optional<error_code>>();
    start([result](const error_code& ec, auto&&...) { *result = ec; });
    if (!run_until([&] { return result->has_value(); }, Clock::now() + timeout)) {
      abandon([&] { return result->has_value(); });
      return net::error::timed_out;
    }
    return **result;
  }

  void set_options() {
    websocket::stream_base::timeout none{};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
    // The standard upgrade request and nothing more.
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.auto_fragment(false);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      control_seen_ = true;
      if (kind == websocket::frame_type::close) {
        relay_close_ = read_close(ws_.reason());
      }
    });
  }

  void close() override {
    const auto deadline = Clock::now() + kGoodbyeWait;
    if (!broken() && !closing_) {
      closing_ = true;
      const auto done = std::make_shared<bool>(false);
      ws_.async_close(websocket::close_reason{}, [done](const error_code&) { *done = true; });
      if (!run_until([&] { return *done; }, deadline)) {
        abandon([&] { return *done; });
      }
    }
    ended_ = true;
    if (socket().is_open() && !reading_ && !writing_) {
      say_goodbye(deadline);
    }
    error_code ignored;
    socket().close(ignored);
  }

 protected:
  void start_read() override {
    reading_ = true;
    ws_.async_read(read_buffer_, [this](const error_code& ec, std::size_t) {
      reading_ = false;
      if (ec) {
        ended_ = true;
        if (relay_close_) {
          // The relay said why it closed (every close read ends here). The WebSocket layer's
          // answer to that close may still fail, against a relay that resets TCP right after
          // its close frame, and the read would end with that failure instead.
          inbox_ = link_read::Ended{*std::exchange(relay_close_, std::nullopt)};
        } else if (ec == net::error::operation_aborted) {
          // Given up by the WebSocket layer, after a failed write when there was one.
          inbox_ = link_read::Ended{write_error_ ? link_error_words(*write_error_) : "the socket closed"};
        } else {
          inbox_ = link_read::Ended{link_error_words(ec)};
        }
        return;
      }
      const auto data = read_buffer_.cdata();
      if (ws_.got_text()) {
        inbox_ = link_read::Text{beast::buffers_to_string(data)};
      } else {
        const auto* begin = static_cast<const std::uint8_t*>(data.data());
        inbox_ = link_read::Binary{std::vector<std::uint8_t>(begin, begin + data.size())};
      }
      read_buffer_.consume(read_buffer_.size());
    });
  }

  void start_write() override {
    writing_ = true;
    const Outgoing& front = queue_.front();
    auto done = [this](const error_code& ec, auto&&...) {
      writing_ = false;
      if (ec) {
        write_error_ = ec;
        return;
      }
      queued_bytes_ -= queue_.front().bytes.size();
      queue_.pop_front();
      if (!queue_.empty()) {
        start_write();
      }
    };
    switch (front.kind) {
      case Outgoing::Kind::Ping:
        ws_.async_ping({}, done);
        break;
      case Outgoing::Kind::Text:
      case Outgoing::Kind::Binary:
        ws_.text(front.kind == Outgoing::Kind::Text);
        ws_.async_write(net::buffer(front.bytes), done);
        break;
    }
  }

 private:
  // After the WebSocket close: the TLS close notification, then our half of TCP ended; waits
  // until `deadline` for the relay to end its half (as it should first), then gives up on it.
  void say_goodbye(Clock::time_point deadline) {
    if constexpr (std::is_same_v<NextLayer, LinkTlsStream>) {
      const auto done = std::make_shared<bool>(false);
      ws_.next_layer().async_shutdown([done](const error_code&) { *done = true; });
      if (!run_until([&] { return *done; }, deadline)) {
        abandon([&] { return *done; });
        return;
      }
    }
    error_code ec;
    socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) {
      return;
    }
    // Whatever still comes is dropped; the relay's end of TCP ends the wait.
    const auto scratch = std::make_shared<std::array<char, 512>>();
    for (;;) {
      const auto result = std::make_shared<std::optional<error_code>>();
      socket().async_read_some(net::buffer(*scratch),
                               [result, scratch](const error_code& read_error, std::size_t) { *result = read_error; });
      if (!run_until([&] { return result->has_value(); }, deadline)) {
        abandon([&] { return result->has_value(); });
        return;
      }
      if (**result) {
        return;
      }
    }
  }

  // After a time-out: closes the socket so that the step ends, and lets its handler run.
  template <class Done>
  void abandon(Done done) {
    error_code ignored;
    socket().close(ignored);
    run_until(done, Clock::now() + kCloseWait);
  }

  websocket::stream<NextLayer> ws_;
  bool closing_ = false;
};

using PlainLink = WsLink<LinkSocket>;
using TlsLink = WsLink<LinkTlsStream>;

std::string host_header(const RelayAddress& address) {
  const bool bracketed = address.host.find(':') != std::string::npos;
  std::string host = bracketed ? "[" + address.host + "]" : address.host;
  if (address.port != (address.tls ? 443 : 80)) {
    host += ':' + std::to_string(address.port);
  }
  return host;
}

// The upgrade, shared by both kinds of stream.
template <class Link>
std::expected<void, std::string> upgrade(Link& link, const RelayAddress& address, std::chrono::milliseconds timeout) {
  link.set_options();
  websocket::response_type response;
  const std::string host = host_header(address);
  const error_code ec = link.step(
      [&](auto handler) { link.ws().async_handshake(response, host, address.path, std::move(handler)); }, timeout);
  if (ec == websocket::error::upgrade_declined) {
    return std::unexpected("the relay said " + std::to_string(response.result_int()));
  }
  if (ec) {
    return std::unexpected(ec == net::error::timed_out ? "timed out" : link_error_words(ec));
  }
  return {};
}

std::expected<std::unique_ptr<RelayLink::Impl>, std::string> connect_plain(const RelayAddress& address,
                                                                           const tcp::resolver::results_type& endpoints,
                                                                           std::chrono::milliseconds timeout) {
  auto link = std::make_unique<PlainLink>();
  if (const error_code ec = link->connect(endpoints, timeout)) {
    return std::unexpected(io_error_words(ec));
  }
  error_code ignored;
  (void)link->socket().set_option(tcp::no_delay(true), ignored);
  if (auto upgraded = upgrade(*link, address, timeout); !upgraded) {
    return std::unexpected(upgraded.error());
  }
  return link;
}

std::expected<std::unique_ptr<RelayLink::Impl>, std::string> connect_tls(const RelayAddress& address,
                                                                         const tcp::resolver::results_type& endpoints,
                                                                         const TlsConfig& tls,
                                                                         std::chrono::milliseconds timeout) {
  const bool ip = is_ip_address(address.host);
  if (!ip && !is_dns_name(address.host)) {
    return std::unexpected("odd host");
  }
  if (tls.context() == nullptr) {
    return std::unexpected("secure connection failed (the TLS floor couldn't be set)");
  }
  // Asio's context takes ownership of the handle it is given: it gets a reference of its own.
  std::unique_ptr<TlsLink> link;
  try {
    SSL_CTX_up_ref(tls.context());
    net::ssl::context context(tls.context());
    link = std::make_unique<TlsLink>(context);
  } catch (const boost::system::system_error& e) {
    return std::unexpected("secure connection failed (" + e.code().message() + ")");
  }
  SSL* ssl = link->ws().next_layer().native_handle();
  // The certificate must name the relay's address or host; a check that couldn't be set up would
  // let any certificate through, so the link stops there.
  bool named = false;
  if (ip) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.host.c_str()) == 1;
  } else {
    // The name is sent (SNI) and checked against the certificate.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named = SSL_set_tlsext_host_name(ssl, address.host.c_str()) == 1 && SSL_set1_host(ssl, address.host.c_str()) == 1;
  }
  if (!named) {
    return std::unexpected("secure connection failed (the relay's name can't be checked)");
  }

  if (const error_code ec = link->connect(endpoints, timeout)) {
    return std::unexpected(io_error_words(ec));
  }
  error_code ignored;
  (void)link->socket().set_option(tcp::no_delay(true), ignored);
  const error_code ec = link->step(
      [&](auto handler) { link->ws().next_layer().async_handshake(net::ssl::stream_base::client, std::move(handler)); },
      timeout);
  if (ec) {
    const long verified = SSL_get_verify_result(ssl);
    const std::string detail = verified == X509_V_OK ? "" : X509_verify_cert_error_string(verified);
    return std::unexpected(io_error_words(ec, detail));
  }
  if (auto upgraded = upgrade(*link, address, timeout); !upgraded) {
    return std::unexpected(upgraded.error());
  }
  return link;
}

std::expected<void, std::string> send(RelayLink& link, LinkCounters& counters, Outgoing::Kind kind, std::string bytes) {
  RelayLink::Impl& impl = link.impl();
  switch (impl.enqueue(kind, std::move(bytes))) {
    case Queued::Ok:
      break;
    case Queued::Full:
      return std::unexpected("the send queue is full");
    case Queued::Broken:
      return std::unexpected(impl.broken_words().value_or("the socket closed"));
  }
  return impl.flush(counters);
}

}  // namespace

RelayLink::RelayLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RelayLink::RelayLink(RelayLink&&) noexcept = default;
RelayLink& RelayLink::operator=(RelayLink&&) noexcept = default;
RelayLink::~RelayLink() = default;

std::string end_words(const EndWords& words, WordsFor reader) {
  const auto* close = std::get_if<RelayClose>(&words);
  if (close == nullptr) {
    return std::get<std::string>(words);
  }
  if (close->code == websocket::close_code::none) {
    return "the relay closed the socket";
  }
  const std::string reason = words_for(reader, close->reason);
  if (reason.empty()) {
    return "the relay closed the socket (code " + std::to_string(close->code) + ")";
  }
  return "the relay closed the socket (code " + std::to_string(close->code) + ": " + reason + ")";
}

std::string add_token_to_url(std::string_view url, std::string_view token) {
  std::string out(url);
  if (url.find("token=") != std::string_view::npos) {
    return out;
  }
  out += url.find('?') != std::string_view::npos ? "&token=" : "?token=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::expected<RelayLink, std::string> connect_relay(std::string_view url, PlainLoopback loopback,
                                                    const TlsConfigRef& tls, std::chrono::milliseconds timeout) {
  auto address = check_relay_address(url, loopback);
  if (!address) {
    return std::unexpected(address.error());
  }
  try {
    net::io_context resolver_context;
    tcp::resolver resolver(resolver_context);
    error_code ec;
    const auto endpoints = resolver.resolve(address->host, std::to_string(address->port), ec);
    if (ec) {
      return std::unexpected("the relay's name isn't found (DNS)");
    }
    if (endpoints.empty()) {
      return std::unexpected("the relay's name has no address");
    }
    auto impl =
        address->tls ? connect_tls(*address, endpoints, *tls, timeout) : connect_plain(*address, endpoints, timeout);
    if (!impl) {
      return std::unexpected(impl.error());
    }
    return RelayLink(std::move(*impl));
  } catch (const std::exception& e) {
    // Only resource exhaustion throws here (a socket or TLS session that can't be made).
    return std::unexpected("connection failed (" + std::string(e.what()).substr(0, 100) + ")");
  }
}

LinkRead read_link_message(RelayLink& link) {
  return link.impl().read(kLinkTurnWait);
}

LinkRead take_link_message(RelayLink& link) {
  return link.impl().read(std::chrono::milliseconds(0));
}

void wait_for_link(RelayLink& link, SteadyTime deadline) {
  link.impl().wait(deadline);
}

std::function<void()> link_waker(RelayLink& link) {
  return link.impl().waker();
}

std::expected<void, std::string> send_link_message(RelayLink& link, LinkCounters& counters, std::string_view text) {
  return send(link, counters, Outgoing::Kind::Text, std::string(text));
}

std::expected<void, std::string> send_binary_message(RelayLink& link, LinkCounters& counters,
                                                     std::span<const std::uint8_t> bytes) {
  return send(link, counters, Outgoing::Kind::Binary, std::string(bytes.begin(), bytes.end()));
}

std::expected<void, std::string> send_ping(RelayLink& link, LinkCounters& counters) {
  return send(link, counters, Outgoing::Kind::Ping, {});
}

std::expected<bool, std::string> send_audio_packet(RelayLink& link, LinkCounters& counters, const AudioPacket& packet,
                                                   SteadyTime now) {
  if (now - packet.captured_at > kMaxAudioAge) {
    ++counters.late;
    return false;
  }
  RelayLink::Impl& impl = link.impl();
  if (counters.pending || !impl.idle()) {
    if (auto flushed = impl.flush(counters); !flushed) {
      return std::unexpected(flushed.error());
    }
    if (counters.pending) {
      ++counters.dropped;
      return false;
    }
  }
  const auto frame = encode_audio_frame(packet.sequence, packet.bytes);
  switch (impl.enqueue(Outgoing::Kind::Binary, std::string(frame.begin(), frame.end()))) {
    case Queued::Ok:
      break;
    case Queued::Full:
      counters.pending = true;
      ++counters.dropped;
      return false;
    case Queued::Broken:
      return std::unexpected(impl.broken_words().value_or("the socket closed"));
  }
  ++counters.sent;
  if (auto flushed = impl.flush(counters); !flushed) {
    return std::unexpected(flushed.error());
  }
  return true;
}

std::expected<void, std::string> write_pending(RelayLink& link, LinkCounters& counters) {
  return link.impl().flush(counters);
}

void close_link(RelayLink& link) {
  link.impl().close();
}

}  // namespace squadcomm
