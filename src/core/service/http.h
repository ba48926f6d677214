#pragma once

// The launcher's one HTTPS agent and the request function that every call to the service and
// the download host goes through.
//
// `HttpAgent` fixes, once, what every request shares: the trusted roots (a set built in at
// build time from the build machine's public root bundle, plus the system store as OpenSSL's
// default paths give it, which honour SSL_CERT_FILE and SSL_CERT_DIR), the user agent, a
// connect time-out, a transfer time-out that works as an idle watchdog (a read or a write that
// moves no byte for that long ends the request with "Timed out"), and no redirects: a 3xx
// reaches the caller as it is. Copies of an agent share one pool of connections; the agent is
// safe to use from any number of threads at once.
//
// `api_request` returns as soon as the status and headers have arrived; the body is pulled
// with `HttpResponse::read`, so a size cap holds while the body streams, whether or not the
// server announced a length.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/address_check.h"
#include "base/json_fwd.h"

namespace vantor {

namespace detail {
class HttpClient;
struct Transfer;
}  // namespace detail

enum class IpFamily { Any, V4, V6 };

// "IPv4" / "IPv6" (kAny gives "any").
[[nodiscard]] std::string_view ip_family_name(IpFamily family);

// The failure of one request before any JSON handling.
struct RequestError {
  enum class Kind {
    AddressRefused,  // `text`: the address check's refusal; nothing was sent
    Transport,       // `text`: no usable answer ("Timed out", "Connection refused", ...)
    Status,          // a status the caller does not accept; `body`: the start of the answer
  };
  Kind kind = Kind::Transport;
  std::string text;
  std::uint16_t status = 0;
  std::string body;

  [[nodiscard]] static RequestError address_refused(std::string text) {
    return {.kind = Kind::AddressRefused, .text = std::move(text)};
  }
  [[nodiscard]] static RequestError transport(std::string text) {
    return {.kind = Kind::Transport, .text = std::move(text)};
  }
  [[nodiscard]] static RequestError status_error(std::uint16_t status, std::string body) {
    return {.kind = Kind::Status, .status = status, .body = std::move(body)};
  }

  // For log lines: "address refused: {text}", the transport text, or "the server answered {status}".
  [[nodiscard]] std::string describe() const;
  // The system's own words for what went wrong: the reason inside "Connection lost ({reason})",
  // else the whole text ("Timed out", ...). For callers that put words of their own around it.
  [[nodiscard]] std::string reason() const;
  friend bool operator==(const RequestError&, const RequestError&) = default;
};

// Picks the transport text from the HTTPS client's own description of a failure:
// "Timed out", "Server name not found (DNS)", "Secure connection failed ({detail})",
// "Connection refused" or "Connection failed ({detail})".
[[nodiscard]] std::string classify_transport_failure(std::string_view description);

// One answer whose status and headers have arrived. The body is read in pieces; dropping the
// answer before its end closes the connection.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  [[nodiscard]] std::uint16_t status() const;
  // Header lines of the final answer, in order, names as the server wrote them.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& headers() const;
  // The first header of that name (compared without regard to ASCII case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // When the status and headers arrived.
  [[nodiscard]] std::chrono::steady_clock::time_point headers_at() const;

  // Up to `buffer.size()` bytes of the body; 0 at its end. Failures: `Transport` with
  // "Timed out" (nothing arrived for the transfer time-out) or "Connection lost ({error})".
  [[nodiscard]] std::expected<std::size_t, RequestError> read(std::span<char> buffer);

 private:
  friend class detail::HttpClient;
  explicit HttpResponse(std::unique_ptr<detail::Transfer> transfer);
  std::unique_ptr<detail::Transfer> transfer_;
};

// One request as the agent sends it; `api_request` builds these.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as it is
};

class HttpAgent {
 public:
  // The launcher's standard agent (LoopbackHttp::Refused, 10 s, 20 s, any family), built once per
  // process on first use and shared by every default-made agent.
  HttpAgent();

  [[nodiscard]] std::chrono::milliseconds connect_timeout() const;
  [[nodiscard]] std::chrono::milliseconds transfer_timeout() const;
  [[nodiscard]] LoopbackHttp loopback_http() const;
  [[nodiscard]] IpFamily family() const;

  // An agent with the same settings over another family, with a client (and pool) of its own.
  [[nodiscard]] HttpAgent with_family(IpFamily family) const;

  // Sends the request and waits for the status and headers. No address check here: callers
  // go through `api_request`. The error is always `Transport`.
  [[nodiscard]] std::expected<HttpResponse, RequestError> send(const HttpRequest& request) const;

 private:
  friend HttpAgent build_http_agent(LoopbackHttp, std::chrono::milliseconds, std::chrono::milliseconds, IpFamily);
  explicit HttpAgent(std::shared_ptr<const detail::HttpClient> client);
  std::shared_ptr<const detail::HttpClient> client_;
};

// The start-up record builds one with LoopbackHttp::Refused, 10 s, 20 s and IpFamily::Any.
// Every connection keeps to the launcher's TLS floor (base/tls_floor.h) and trusts only the
// launcher's root store, whatever the system's OpenSSL configuration says.
// The first agent of the process logs INFO "TLS roots: {built_in} built in, {system} from the
// system store".
[[nodiscard]] HttpAgent build_http_agent(LoopbackHttp loopback, std::chrono::milliseconds connect_timeout,
                                         std::chrono::milliseconds transfer_timeout, IpFamily family);

// "VantorLauncher/{version} (linux)".
[[nodiscard]] std::string http_user_agent();

inline constexpr std::size_t kErrorBodyLimit = 65536;

// Checks the address, sets the bearer token, the extra headers in order and a JSON body
// (compact, "Content-Type: application/json"), sends, and sorts the outcome: 2xx and accepted
// statuses are returned; another 3xx is `Status` with an empty body (unread); another status
// from 400 up is `Status` with up to 64 KiB of its body as UTF-8 text.
[[nodiscard]] std::expected<HttpResponse, RequestError> api_request(
    const HttpAgent& agent, std::string_view method, std::string_view url, const std::optional<std::string>& bearer,
    const std::vector<std::pair<std::string, std::string>>& headers, const std::optional<json::Value>& body,
    std::span<const std::uint16_t> accepted);

// The whole body, but never more than `limit` bytes: more gives `Transport` with "the answer is
// larger than {limit} bytes".
[[nodiscard]] std::expected<std::string, RequestError> read_body_capped(HttpResponse& response, std::size_t limit);

}  // namespace vantor
