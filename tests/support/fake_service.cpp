#include "support/fake_service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/address_check.h"
#include "base/ascii.h"
#include "support/test_certs.h"

namespace vantor::test {
namespace {

// How long any scripted wait may last at most, whatever the test asked for.
constexpr auto kLongestWait = std::chrono::seconds(60);

// The process's test authority and the one server certificate it signed.
struct Credentials {
  Key ca_key;
  Cert ca;
  Key server_key;
  Cert server;
  std::string ca_pem;
};

const Credentials& credentials() {
  // Made once per process on first use; C++ runs the initializer once even when threads reach it
  // together.
  static const Credentials creds = [] {
    Credentials c;
    c.ca_key = make_key();
    c.ca = make_cert(c.ca_key.get(), "Vantor test authority", nullptr, nullptr, 1);
    c.server_key = make_key();
    c.server = make_cert(c.server_key.get(), "localhost", c.ca.get(), c.ca_key.get(), 2);
    c.ca_pem = to_pem(c.ca.get());
    return c;
  }();
  return creds;
}

std::unique_ptr<httplib::Server> make_server(const FakeService::Options& options) {
  std::unique_ptr<httplib::Server> server;
  if (options.scheme == FakeService::Scheme::Https) {
    const Credentials& c = credentials();
    // The server takes its own references.
    auto tls = std::make_unique<httplib::SSLServer>(c.server.get(), c.server_key.get());
    limit_tls_offer(tls->ssl_context(), options.tls, c.ca.get(), c.ca_key.get());
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // Short idle keep-alive so that stopping never waits long for a client's pooled connection.
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(5, 0);
  server->set_write_timeout(5, 0);
  return server;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names match in any letter case; the first match in the multimap's order wins.
    if (equals_ascii_nocase(key, name)) return value;
  }
  return std::nullopt;
}

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options) : options_(options) {
  auto install = [this](httplib::Server& server, bool over_ipv6) {
    auto handler = [this, over_ipv6](const httplib::Request& req, httplib::Response& res) {
      dispatch(req, res, over_ipv6);
    };
    // The ".*" patterns send every path of each method to dispatch, which does the real routing.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
  };

  v4_ = make_server(options_);
  install(*v4_, false);
  // Port 0 or a negative result means no port could be bound.
  const int port = v4_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake service: can't listen on 127.0.0.1");
  port_ = static_cast<std::uint16_t>(port);

  if (options_.ipv6) {
    auto v6 = make_server(options_);
    install(*v6, true);
    // Binds the very port the IPv4 server got, so base_url_v6 differs from base_url_v4 only in the
    // host.
    v6->set_address_family(AF_INET6);
    // Machines without IPv6 loopback simply run the IPv4 half.
    if (v6->bind_to_port("::1", port_)) v6_ = std::move(v6);
  }

  v4_thread_ = std::thread([this] { v4_->listen_after_bind(); });
  if (v6_) v6_thread_ = std::thread([this] { v6_->listen_after_bind(); });
  // httplib's stop() is lost on a server whose accept loop has not begun yet, so wait for
  // both loops to run (they start at once; the bound is only a guard).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!v4_->is_running() || (v6_ && !v6_->is_running())) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    // Set and announced before stop(), so handlers parked in wait_stopping return at once instead
    // of waiting out kLongestWait.
    stopping_ = true;
  }
  changed_.notify_all();
  v4_->stop();
  if (v6_) v6_->stop();
  // Joined only after stop(), which ends the listen loops these threads run.
  if (v4_thread_.joinable()) v4_thread_.join();
  if (v6_thread_.joinable()) v6_thread_.join();
}

std::string FakeService::base_url() const {
  // Uses the name "localhost" so the address can match the server certificate's name.
  return std::string(options_.scheme == Scheme::Https ? "https" : "http") + "://localhost:" + std::to_string(port_);
}
std::string FakeService::base_url_v4() const {
  return std::string(options_.scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}
std::string FakeService::base_url_v6() const {
  return std::string(options_.scheme == Scheme::Https ? "https" : "http") + "://[::1]:" + std::to_string(port_);
}

void FakeService::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  // A later script for the same method and path replaces the earlier one.
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeService::answer(std::string method, std::string path, int status, std::string body, std::string content_type,
                         std::multimap<std::string, std::string> headers) {
  on(std::move(method), std::move(path),
     [status, body = std::move(body), content_type = std::move(content_type), headers = std::move(headers)](
         const FakeRequest&, httplib::Response& res) {
       res.status = status;
       for (const auto& [k, v] : headers) res.set_header(k, v);
       // An empty 204 gets no body at all; any other status gets the body even when empty, e.g.
       // 200 with "" sends an empty body with the content type.
       if (!body.empty() || status != 204) res.set_content(body, content_type);
     });
}

void FakeService::answer_json(std::string method, std::string path, int status, const json::Value& body) {
  answer(std::move(method), std::move(path), status, json::dump_compact(body));
}

void FakeService::serve_file(std::string path, std::string bytes) {
  // httplib answers Range requests itself (206 with Content-Range, 416 when unsatisfiable).
  on("GET", std::move(path), [bytes = std::move(bytes)](const FakeRequest&, httplib::Response& res) {
    // The status stays unset so that httplib picks 200 or 206.
    res.set_content(bytes, "application/octet-stream");
  });
}

void FakeService::answer_delayed(std::string method, std::string path, std::chrono::milliseconds delay, int status,
                                 std::string body) {
  on(std::move(method), std::move(path),
     [this, delay, status, body = std::move(body)](const FakeRequest&, httplib::Response& res) {
       // The wait is capped at kLongestWait, so a 120 s delay waits 60 s; release_stalls also ends
       // it early, and when the service is stopping the handler returns without setting an answer.
       if (wait_stopping(std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(delay, kLongestWait))) {
         return;
       }
       res.status = status;
       res.set_content(body, "application/json");
     });
}

void FakeService::answer_stalled(std::string method, std::string path, std::string first_bytes,
                                 std::optional<std::uint64_t> content_length) {
  {
    std::lock_guard lock(mutex_);
    // Cleared so a release from an earlier stall doesn't let this one through at once.
    stalls_released_ = false;
  }
  on(std::move(method), std::move(path),
     [this, first_bytes = std::move(first_bytes), content_length](const FakeRequest&, httplib::Response& res) {
       res.status = 200;
       auto provider = [this, first_bytes](std::size_t offset, httplib::DataSink& sink) {
         // The first call writes the given bytes; every later call, or the first when there are
         // none, waits for release or shutdown.
         if (offset == 0 && !first_bytes.empty()) {
           sink.write(first_bytes.data(), first_bytes.size());
           return true;
         }
         wait_stopping(std::chrono::steady_clock::now() + kLongestWait);
         return false;  // closes the connection without the rest of the body
       };
       if (content_length) {
         // With a length, the header announces bytes that are never all sent.
         res.set_content_provider(
             static_cast<std::size_t>(*content_length), "application/json",
             [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provider(offset, sink); });
       } else {
         res.set_chunked_content_provider("application/json", [provider](std::size_t offset, httplib::DataSink& sink) {
           return provider(offset, sink);
         });
       }
     });
}

void FakeService::answer_oversized(std::string method, std::string path, std::uint64_t size, Length length) {
  on(std::move(method), std::move(path), [size, length](const FakeRequest&, httplib::Response& res) {
    res.status = 200;
    auto provider = [size](std::size_t offset, httplib::DataSink& sink) {
      // One shared 16 KiB block is written repeatedly rather than building the whole body.
      static const std::string block(16384, 'x');
      if (offset >= size) {
        sink.done();
        return true;
      }
      // For size 20000: offset 0 writes 16384 bytes, offset 16384 writes 3616, offset 20000 ends
      // the body.
      const std::size_t n = std::min<std::uint64_t>(block.size(), size - offset);
      return sink.write(block.data(), n);
    };
    if (length == Length::Announced) {
      res.set_content_provider(
          static_cast<std::size_t>(size), "application/json",
          [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provider(offset, sink); });
    } else {
      res.set_chunked_content_provider("application/json", [provider](std::size_t offset, httplib::DataSink& sink) {
        return provider(offset, sink);
      });
    }
  });
}

void FakeService::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    // Wakes every stalled and delayed handler, not just one.
    stalls_released_ = true;
  }
  changed_.notify_all();
}

bool FakeService::wait_stopping(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [&] { return stopping_ || stalls_released_; });
  // Returns true only for shutdown; a release or a timeout gives false.
  return stopping_;
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool FakeService::wait_for_requests(std::size_t count, std::string_view path,
                                    std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] {
    // An empty path counts requests to any path.
    const auto n = std::count_if(requests_.begin(), requests_.end(),
                                 [&](const RecordedRequest& r) { return path.empty() || r.path == path; });
    return static_cast<std::size_t>(n) >= count;
  });
}

void FakeService::dispatch(const httplib::Request& req, httplib::Response& res, bool over_ipv6) {
  RecordedRequest record{
      .method = req.method, .path = req.path, .target = req.target, .body = req.body, .over_ipv6 = over_ipv6};
  for (const auto& [k, v] : req.headers) record.headers.emplace(k, v);
  // HEAD is served by the GET script; httplib leaves the body out.
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
    // The handler is copied, so a concurrent on() for the same route can't change it while it
    // runs.
    if (auto it = routes_.find({method, req.path}); it != routes_.end()) handler = it->second;
  }
  // Announced after recording, so wait_for_requests sees the new request when it wakes.
  changed_.notify_all();
  if (!handler) {
    // Any unscripted method and path gets a JSON 404.
    res.status = 404;
    res.set_content(R"({"error":"not_found"})", "application/json");
    return;
  }
  handler(FakeRequest{record, req}, res);
}

const std::string& test_authority_pem() {
  return credentials().ca_pem;
}

std::filesystem::path test_authority_file() {
  static const std::filesystem::path path = [] {
    // One file per process; removed when the process ends normally.
    auto p = std::filesystem::temp_directory_path() / ("vantor-test-ca-" + std::to_string(getpid()) + ".pem");
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << test_authority_pem();
    out.close();
    // The lambda captures nothing, as std::atexit needs, so it rebuilds the same path from the
    // process id.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(
          std::filesystem::temp_directory_path() / ("vantor-test-ca-" + std::to_string(getpid()) + ".pem"), ec);
    });
    return p;
  }();
  return path;
}

void trust_test_authority() {
  // The final 1 replaces any value already set.
  setenv("SSL_CERT_FILE", test_authority_file().c_str(), 1);
}

HttpAgent trusting_agent() {
  trust_test_authority();
  // Trusts the authority first, so this agent is made after SSL_CERT_FILE names the test authority
  // file.
  return build_http_agent(LoopbackHttp::Refused, std::chrono::seconds(5), std::chrono::seconds(5), IpFamily::Any);
}

}  // namespace vantor::test
