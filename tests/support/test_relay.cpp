#include "support/test_relay.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>

#include "support/test_certs.h"

namespace vantor::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// The relay's authority and its two server certificates, made once per process.
struct RelayCredentials {
  Key ca_key;
  Cert ca;
  std::string ca_pem;
  Key key;
  Cert localhost;
  Cert other_name;
};

const RelayCredentials& credentials() {
  static const RelayCredentials creds = [] {
    RelayCredentials c;
    c.ca_key = make_key();
    c.ca = make_cert(c.ca_key.get(), "Vantor test relay authority", nullptr, nullptr, 1);
    c.ca_pem = to_pem(c.ca.get());
    c.key = make_key();
    c.localhost = make_cert(c.key.get(), "localhost", c.ca.get(), c.ca_key.get(), 2, "DNS:localhost,IP:127.0.0.1");
    c.other_name = make_cert(c.key.get(), "relay.invalid", c.ca.get(), c.ca_key.get(), 3, "DNS:relay.invalid");
    return c;
  }();
  return creds;
}

std::unique_ptr<net::ssl::context> server_context(TestRelay::Certificate which) {
  const RelayCredentials& c = credentials();
  auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  X509* cert = which == TestRelay::Certificate::Localhost ? c.localhost.get() : c.other_name.get();
  if (SSL_CTX_use_certificate(context->native_handle(), cert) != 1 ||
      SSL_CTX_use_PrivateKey(context->native_handle(), c.key.get()) != 1) {
    throw std::runtime_error("test relay: certificate");
  }
  return context;
}

// "a=1&b=x" as a map; no decoding beyond "%20" for a space (the tests' reasons are plain words).
std::map<std::string, std::string> query_of(std::string_view target) {
  std::map<std::string, std::string> out;
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) {
    return out;
  }
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    std::string value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    for (std::size_t at; (at = value.find("%20")) != std::string::npos;) {
      value.replace(at, 3, " ");
    }
    out[std::string(pair.substr(0, eq))] = value;
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return out;
}

// "30,x,25": the delays in ms, none for "x".
std::vector<std::optional<int>> answer_delays(const std::string& list) {
  std::vector<std::optional<int>> out;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    int ms = 0;
    if (std::from_chars(item.data(), item.data() + item.size(), ms).ec == std::errc()) {
      out.emplace_back(ms);
    } else {
      out.emplace_back(std::nullopt);
    }
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

}  // namespace

struct TestRelay::Shared {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::unique_ptr<net::ssl::context> tls;  // null for plain ws

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  bool stalls_released = false;
  std::vector<std::string> targets;
  std::vector<int> open_sockets;
  std::vector<std::thread> connections;

  // Waits `delay` or until the relay stops; true when it stopped.
  bool wait_stopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, delay, [this] { return stopping; });
  }

  void wait_stall_end() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopping || stalls_released; });
  }

  void serve(tcp::socket socket);

  template <class Ws>
  void serve_upgraded(Ws& ws, beast::flat_buffer& buffer, const http::request<http::string_body>& request);
};

template <class Ws>
void TestRelay::Shared::serve_upgraded(Ws& ws, beast::flat_buffer& buffer,
                                       const http::request<http::string_body>& request) {
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  const auto query = query_of(target);
  auto& lowest = beast::get_lowest_layer(ws);

  if (path == "/forbidden" || (path != "/echo" && path != "/ping-first" && path != "/probe" && path != "/text-only" &&
                               path != "/stall" && path != "/close" && path != "/drop")) {
    http::response<http::string_body> response{path == "/forbidden" ? http::status::forbidden : http::status::not_found,
                                               request.version()};
    response.body() = "no";
    response.prepare_payload();
    http::write(ws.next_layer(), response);
    return;
  }
  ws.accept(request);

  auto echo = [&] {
    for (;;) {
      buffer.clear();
      ws.read(buffer);
      ws.text(ws.got_text());
      ws.write(buffer.data());
    }
  };

  if (path == "/echo") {
    echo();
  } else if (path == "/ping-first") {
    ws.ping({});
    echo();
  } else if (path == "/probe") {
    const auto it = query.find("answers");
    const auto delays = answer_delays(it == query.end() ? "" : it->second);
    const bool close_after = query.contains("then") && query.at("then") == "close";
    for (std::size_t n = 0;;) {
      if (close_after && n >= delays.size()) {
        lowest.shutdown(tcp::socket::shutdown_both);
        return;
      }
      buffer.clear();
      ws.read(buffer);
      if (ws.got_text()) {
        continue;
      }
      const std::optional<int> delay = n < delays.size() ? delays[n] : std::optional<int>(0);
      ++n;
      if (!delay) {
        continue;
      }
      if (wait_stopping(std::chrono::milliseconds(*delay))) {
        return;
      }
      ws.binary(true);
      ws.write(buffer.data());
    }
  } else if (path == "/text-only") {
    for (;;) {
      buffer.clear();
      ws.read(buffer);
      ws.text(true);
      ws.write(net::buffer(std::string_view("pong")));
    }
  } else if (path == "/stall") {
    // A small receive buffer, so that the client's output backs up soon.
    lowest.set_option(net::socket_base::receive_buffer_size(4096));
    wait_stall_end();
  } else if (path == "/close") {
    websocket::close_reason reason;
    if (const auto code = query.find("code"); code != query.end()) {
      reason.code = static_cast<std::uint16_t>(std::stoi(code->second));
      if (const auto why = query.find("reason"); why != query.end()) {
        reason.reason = why->second;
      }
    }
    ws.close(reason);
  } else if (path == "/drop") {
    lowest.shutdown(tcp::socket::shutdown_both);
  }
}

void TestRelay::Shared::serve(tcp::socket socket) {
  const int fd = socket.native_handle();
  {
    std::lock_guard lock(mutex);
    if (stopping) {
      return;
    }
    open_sockets.push_back(fd);
  }
  // Leaves the registry of sockets to wake before the stream that owns the socket closes it.
  struct Deregister {
    Shared& shared;
    int fd;
    ~Deregister() {
      std::lock_guard lock(shared.mutex);
      std::erase(shared.open_sockets, fd);
    }
  };
  try {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto record = [&] {
      std::lock_guard lock(mutex);
      targets.emplace_back(request.target());
      changed.notify_all();
    };
    if (tls) {
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), *tls);
      const Deregister deregister{*this, fd};
      ws.next_layer().handshake(net::ssl::stream_base::server);
      http::read(ws.next_layer(), buffer, request);
      record();
      serve_upgraded(ws, buffer, request);
    } else {
      websocket::stream<tcp::socket> ws(std::move(socket));
      const Deregister deregister{*this, fd};
      http::read(ws.next_layer(), buffer, request);
      record();
      serve_upgraded(ws, buffer, request);
    }
  } catch (const std::exception&) {
    // The client went away, refused the certificate or the relay is stopping.
  }
  std::lock_guard lock(mutex);
  std::erase(open_sockets, fd);
}

TestRelay::TestRelay() : TestRelay(Options{}) {}

TestRelay::TestRelay(Options options) : options_(options), shared_(std::make_shared<Shared>()) {
  if (options_.scheme == Scheme::Wss) {
    shared_->tls = server_context(options_.certificate);
  }
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  shared_->acceptor.open(endpoint.protocol());
  shared_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  shared_->acceptor.bind(endpoint);
  shared_->acceptor.listen();
  port_ = shared_->acceptor.local_endpoint().port();
  acceptor_ = std::thread([this] { accept_loop(); });
}

void TestRelay::accept_loop() {
  for (;;) {
    tcp::socket socket(shared_->ioc);
    boost::system::error_code ec;
    shared_->acceptor.accept(socket, ec);
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) {
      return;
    }
    if (ec) {
      continue;
    }
    shared_->connections.emplace_back(
        [shared = shared_, s = std::move(socket)]() mutable { shared->serve(std::move(s)); });
  }
}

TestRelay::~TestRelay() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    // Wakes the blocked accept and every blocked read or write.
    ::shutdown(shared_->acceptor.native_handle(), SHUT_RDWR);
    for (const int fd : shared_->open_sockets) {
      ::shutdown(fd, SHUT_RDWR);
    }
    shared_->changed.notify_all();
  }
  acceptor_.join();
  // No thread is added once `stopping` is set.
  for (auto& connection : shared_->connections) {
    connection.join();
  }
}

std::string TestRelay::url(std::string_view path) const {
  return std::string(options_.scheme == Scheme::Wss ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

const std::string& TestRelay::authority_pem() {
  return credentials().ca_pem;
}

std::vector<std::string> TestRelay::targets() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->targets;
}

bool TestRelay::wait_for_targets(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, deadline, [&] { return shared_->targets.size() >= count; });
}

void TestRelay::release_stalls() {
  std::lock_guard lock(shared_->mutex);
  shared_->stalls_released = true;
  shared_->changed.notify_all();
}

}  // namespace vantor::test
