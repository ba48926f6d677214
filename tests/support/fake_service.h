#pragma once

// A scripted stand-in for the game's service and the download host, on loopback.
//
// It speaks HTTPS with a certificate made when the test process first needs one, signed by a
// test certificate authority made at the same time (nothing is committed). The server
// certificate names localhost, 127.0.0.1 and ::1. The service listens on 127.0.0.1 and, when
// the machine allows it, on ::1 with the same port, so "https://localhost:{port}" reaches it
// over either address family.
//
// Answers are scripted by route (method + exact path, no query): a handler, a fixed answer, a
// file with range requests, a delayed, stalled or oversized body. Unscripted routes answer 404
// with {"error":"not_found"}. Every request is recorded. Nothing waits forever: delays and
// stalls end at the latest when the service is destroyed (or after 60 s).
//
//   test::FakeService svc;
//   svc.answer_json("GET", "/v1/me", 200, {{"user", {{"id", 7}}}});
//   const ApiClient client(agent, svc.base_url());
//
// Declare it before the agents that talk to it: an agent that still holds an idle connection
// when the service stops makes the stop wait for the server's keep-alive (1 s).
//
// TLS clients trust the test authority through `trust_test_authority()`, which points
// SSL_CERT_FILE at a file holding it (the launcher's agent reads OpenSSL's default paths).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "core/service/http.h"
#include "support/tls_offer.h"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace vantor::test {

struct RecordedRequest {
  std::string method;
  std::string path;                                 // without the query
  std::string target;                               // as sent, with the query
  std::multimap<std::string, std::string> headers;  // names as the client sent them
  std::string body;
  bool over_ipv6 = false;

  // The first header of that name, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// What a scripted handler gets and fills. `headers` of the answer are sent as they are.
struct FakeRequest {
  const RecordedRequest& request;
  const httplib::Request& raw;
};

class FakeService {
 public:
  enum class Scheme { Https, Http };
  struct Options {
    Scheme scheme = Scheme::Https;
    bool ipv6 = true;  // also listen on ::1 when the machine can
    TlsOffer tls = TlsOffer::Usual;
  };

  using Handler = std::function<void(const FakeRequest&, httplib::Response&)>;

  FakeService();
  explicit FakeService(Options options);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "https://localhost:{port}" (or http://), no trailing '/'.
  [[nodiscard]] std::string base_url() const;
  // "https://127.0.0.1:{port}" and "https://[::1]:{port}".
  [[nodiscard]] std::string base_url_v4() const;
  [[nodiscard]] std::string base_url_v6() const;
  [[nodiscard]] std::string url(std::string_view path) const { return base_url() + std::string(path); }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] bool has_ipv6() const { return v6_ != nullptr; }

  // Scripting. A later script for the same route replaces the earlier one.
  void on(std::string method, std::string path, Handler handler);
  void answer(std::string method, std::string path, int status, std::string body,
              std::string content_type = "application/json", std::multimap<std::string, std::string> headers = {});
  void answer_json(std::string method, std::string path, int status, const json::Value& body);
  // Serves `bytes` for GET and HEAD with range requests (206, 416) and a Content-Length.
  void serve_file(std::string path, std::string bytes);
  // Waits `delay` (or until the service stops) before answering.
  void answer_delayed(std::string method, std::string path, std::chrono::milliseconds delay, int status,
                      std::string body);
  // Sends the status, headers and `first_bytes` of a body, then sends nothing more until the
  // service stops or `release_stalls` is called. With `content_length`, that length is
  // announced; without it the body is chunked.
  void answer_stalled(std::string method, std::string path, std::string first_bytes,
                      std::optional<std::uint64_t> content_length = std::nullopt);
  // A 200 answer of `size` bytes of 'x', with or without a Content-Length.
  enum class Length { Announced, Chunked };
  void answer_oversized(std::string method, std::string path, std::uint64_t size, Length length);

  // Ends every stalled answer, now and until the next `answer_stalled` (the connection is
  // closed without the rest of the body). Delayed answers are cut short too.
  void release_stalls();

  // Every request so far, oldest first.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::vector<RecordedRequest> requests_to(std::string_view path) const;
  // Waits until `count` requests reached `path` (any path when empty); false at the deadline.
  [[nodiscard]] bool wait_for_requests(std::size_t count, std::string_view path = {},
                                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res, bool over_ipv6);
  // Waits until the service stops, stalls are released or `until` passes; true when it stopped.
  bool wait_stopping(std::chrono::steady_clock::time_point until);

  Options options_;
  std::uint16_t port_ = 0;
  std::unique_ptr<httplib::Server> v4_;
  std::unique_ptr<httplib::Server> v6_;
  std::thread v4_thread_;
  std::thread v6_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;
  bool stalls_released_ = false;  // until the next answer_stalled
};

// The test certificate authority as PEM (made once per process).
[[nodiscard]] const std::string& test_authority_pem();
// Writes the test authority to a file (once per process) and returns its path.
[[nodiscard]] std::filesystem::path test_authority_file();
// Points SSL_CERT_FILE at `test_authority_file()` for this process, so that the launcher's
// HTTPS agent and child processes trust the fake service. Call before starting threads.
void trust_test_authority();
// An HTTPS agent that trusts the test authority (it calls `trust_test_authority` first): plain
// http refused, 5 s to connect, 5 s without progress, either address family.
[[nodiscard]] HttpAgent trusting_agent();

}  // namespace vantor::test
