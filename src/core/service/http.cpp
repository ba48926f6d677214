/*
 * Sends HTTP(S) requests through libcurl and hands back each answer as soon as its final status
 * and headers have arrived, leaving the body to be pulled piece by piece. An HttpClient holds
 * fixed settings, the root store and a pool of idle multi/easy handle pairs. send takes a pair and
 * builds a heap-held Transfer that owns the pair, the request's lists and body, and the answer's
 * state, then drives libcurl until the headers are in. That Transfer moves into HttpResponse,
 * whose read drives the same handle further, and the Transfer's destructor gives the pair back to
 * its client. The libcurl callbacks feed status, headers, pending body bytes and the idle clock
 * that drive watches, while api_request and read_body_capped sort statuses and cap how much body
 * is read.
 */
#include "core/service/http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>

#include "base/address_check.h"
#include "base/ascii.h"
#include "base/build_config.h"
#include "base/json.h"
#include "base/log.h"
#include "base/root_store.h"
#include "base/tls_floor.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "base/wipe.h"
#include "platform/disk.h"
#include "platform/memory.h"
#include "platform/resolve.h"

namespace vantor {
namespace {

using Steady = std::chrono::steady_clock;

// How often the idle watchdog looks, at the latest, while libcurl waits on its sockets.
constexpr auto kPollSlice = std::chrono::milliseconds(100);
// Idle handles (each with its connection cache) that one client keeps for reuse.
constexpr std::size_t kIdleHandles = 8;

// Runs its body at most once per process, whichever thread gets there first; build_http_agent
// calls it before making a client, so these allocators are set before this file creates any
// handle.
void global_init() {
  static std::once_flag once;
  // libcurl copies what it sends and receives (headers with a bearer token, a body with a
  // password or a code, answers with tokens) into buffers of its own: memory that is wiped before
  // it is let go.
  std::call_once(once, [] {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, &platform::wiping_malloc, &platform::wiping_free,
                         &platform::wiping_realloc, &platform::wiping_strdup, &platform::wiping_calloc);
  });
}

// libcurl's last step in setting up a connection's TLS, after its own settings and the system's.
CURLcode prepare_tls(CURL*, void* ssl_ctx, void* store) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  // Swaps in the client's own store, so roots loaded by libcurl or OpenSSL defaults are not
  // consulted; set1 adds a reference of its own, and the client's RootStorePtr keeps its
  // reference.
  SSL_CTX_set1_cert_store(context, static_cast<X509_STORE*>(store));
  // A context that can't be held to the floor fails the connection with CURLE_SSL_CIPHER, which
  // failure_text then marks as a TLS failure.
  return apply_tls_floor(context) ? CURLE_OK : CURLE_SSL_CIPHER;
}

}  // namespace

// ---- Client and transfers ------------------------------------------------------------------

namespace detail {

// One multi handle with its easy handle: the multi keeps the connection cache, so a handle
// taken again from the pool reuses its connections.
struct Handle {
  // Either pointer may be null when acquire's init calls fail; send checks both before use.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// Settings never change after construction. Each Transfer holds a shared_ptr to its client so it
// can give its handle back even after every HttpAgent is gone.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  HttpClient(LoopbackHttp loopback, std::chrono::milliseconds connect, std::chrono::milliseconds transfer,
             IpFamily family, RootStorePtr store)
      : loopback(loopback),
        connect_timeout(connect),
        transfer_timeout(transfer),
        family(family),
        store_(std::move(store)) {}
  // Only idle handles are cleaned here: a handle in use belongs to a Transfer, whose shared_ptr
  // keeps this client alive until release.
  ~HttpClient() {
    for (Handle& h : idle_) {
      curl_multi_cleanup(h.multi);
      curl_easy_cleanup(h.easy);
    }
  }

  [[nodiscard]] std::expected<HttpResponse, RequestError> send(const HttpRequest& request) const;

  // Takes the most recently released pair first, so connections still warm are reused; an empty
  // pool gives a fresh pair, made outside the lock, either pointer possibly null.
  Handle acquire() const {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Handle h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return Handle{curl_multi_init(), curl_easy_init()};
  }

  void release(Handle h) const {
    // The easy handle has already left its multi (the Transfer destructor removes it first); the
    // reset drops the callbacks and data pointers aimed at the dead Transfer, while the multi
    // keeps its connection cache.
    curl_easy_reset(h.easy);
    // The reset also clears this, and without it libcurl ignores SIGPIPE for the process around
    // each call on the handle (its clean-up included) and puts the old action back afterwards:
    // two threads doing so at once can leave the process's action changed for good.
    curl_easy_setopt(h.easy, CURLOPT_NOSIGNAL, 1L);
    {
      std::lock_guard lock(mutex_);
      // At most kIdleHandles pairs stay pooled; any extra pair is destroyed outside the lock.
      if (idle_.size() < kIdleHandles) {
        idle_.push_back(h);
        return;
      }
    }
    curl_multi_cleanup(h.multi);
    curl_easy_cleanup(h.easy);
  }

  // HttpAgent reads these back, and with_family copies them into a new client.
  const LoopbackHttp loopback;
  const std::chrono::milliseconds connect_timeout;
  const std::chrono::milliseconds transfer_timeout;
  const IpFamily family;
  // A borrowed pointer handed to libcurl as CURLOPT_SSL_CTX_DATA, valid while this client lives.
  X509_STORE* store() const { return store_.get(); }

 private:
  RootStorePtr store_;
  mutable std::mutex mutex_;
  mutable std::vector<Handle> idle_;  // guarded by mutex_
};

// The state of one request from send to the end of its HttpResponse. The callbacks get its raw
// address, which is why it sits on the heap and only the unique_ptr ever moves.
struct Transfer {
  std::shared_ptr<const HttpClient> client;
  Handle handle;
  // True only once the easy handle is in the multi; the destructor removes it only then.
  bool added = false;
  curl_slist* request_headers = nullptr;
  curl_slist* resolve = nullptr;
  std::string request_body;
  // libcurl writes its detailed message here; an empty buffer makes failure_text fall back to
  // curl_easy_strerror.
  char errbuf[CURL_ERROR_SIZE] = {};

  // Zero until a status line is parsed; on_header resets it for each answer, so after a 100
  // Continue it ends as the final status.
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool headers_done = false;
  Steady::time_point headers_at;

  // Body bytes libcurl delivered that read has not yet copied out; pending_pos marks how far the
  // caller has taken them.
  std::string pending;
  std::size_t pending_pos = 0;

  // Set by drive when libcurl reports completion, a multi call fails or the watchdog fires; result
  // is CURLE_OK only for a completed transfer.
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool idle_timeout = false;
  // last_activity is the idle clock: every callback that sees bytes moves it forward, and drive
  // compares it with the transfer time-out.
  Steady::time_point started = Steady::now();
  Steady::time_point last_activity = started;
  // The upload count seen last, so that only a change counts as activity.
  curl_off_t last_upload = 0;

  ~Transfer() {
    if (added) curl_multi_remove_handle(handle.multi, handle.easy);  // closes an unfinished connection
    // The lists are freed only after the handle has left the multi, so libcurl no longer points at
    // them.
    curl_slist_free_all(request_headers);
    curl_slist_free_all(resolve);
    if (handle.easy != nullptr) client->release(handle);
    // A body may hold a password or a code: it doesn't stay behind in freed memory.
    wipe_text(request_body);
  }

  // libcurl's own text, completed so that the words of the failure kinds appear in it: the
  // system's reason ("Connection refused") and "TLS" for failures of the secure layer.
  [[nodiscard]] std::string failure_text() const {
    // A watchdog stop has no libcurl text of its own, so the message names the time-out, e.g.
    // "20000 ms" for the standard agent.
    if (idle_timeout) {
      return "timed out: nothing arrived for " + std::to_string(client->transfer_timeout.count()) + " ms";
    }
    std::string text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(result));
    long os_error = 0;
    // The errno of the failed socket call; its system text is appended when libcurl's message
    // lacks it, so classify_transport_failure can find words such as "refused".
    curl_easy_getinfo(handle.easy, CURLINFO_OS_ERRNO, &os_error);
    if (os_error != 0) {
      const std::string reason = std::generic_category().message(static_cast<int>(os_error));
      if (text.find(reason) == std::string::npos) text += " (" + reason + ")";
    }
    // The prefix puts "tls" in the text, so classify_transport_failure sorts these codes as
    // "Secure connection failed (TLS: ...)".
    switch (result) {
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_CRL_BADFILE:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_SSL_SHUTDOWN_FAILED:
        return "TLS: " + text;
      default:
        return text;
    }
  }

  // The watchdog counts only once the request is on its way: connecting (with the TLS
  // handshake) has its own time-out inside libcurl.
  [[nodiscard]] bool watchdog_armed(Steady::time_point now) const {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(handle.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // The pre-transfer time stays 0 until the request starts going out. The second test arms the
    // watchdog anyway after connect plus transfer time-out, e.g. 10 s + 20 s = 30 s for the
    // standard agent, so a stalled setup still ends.
    return pretransfer > 0 || now - started > client->connect_timeout + client->transfer_timeout;
  }

  // Runs the transfer until `done()` holds or it ends.
  void drive(const std::function<bool()>& done) {
    // Each pass lets libcurl do what it can, collects a completion message, checks done() (which
    // the callbacks may have made true), applies the idle watchdog, then waits on the sockets for
    // at most the time left.
    while (!finished && !done()) {
      int running = 0;
      if (const CURLMcode mc = curl_multi_perform(handle.multi, &running); mc != CURLM_OK) {
        // A failing multi call ends the transfer as a receive error, with the multi's text in
        // errbuf for failure_text.
        std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
        finished = true;
        result = CURLE_RECV_ERROR;
        return;
      }
      int queued = 0;
      // The multi holds only this easy handle, so any DONE message is this transfer's.
      while (CURLMsg* msg = curl_multi_info_read(handle.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          finished = true;
          result = msg->data.result;
        }
      }
      if (finished || done()) return;
      const auto now = Steady::now();
      // Until armed, the idle clock is held at now, so time spent connecting never counts against
      // the transfer time-out.
      if (!watchdog_armed(now)) {
        last_activity = now;
      } else if (now - last_activity >= client->transfer_timeout) {
        idle_timeout = true;
        finished = true;
        result = CURLE_OPERATION_TIMEDOUT;
        return;
      }
      // With a 20 s time-out: after 19.95 s idle, 50 ms is left and the wait is 50 ms; after 5 s
      // idle, 15 s is left, clamped to 100 ms. The 1 ms floor keeps a remainder that truncates to
      // 0 ms from becoming a zero-time poll.
      const auto left = client->transfer_timeout - (now - last_activity);
      const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                   std::chrono::milliseconds(1), std::chrono::milliseconds(kPollSlice));
      curl_multi_poll(handle.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }

  // libcurl calls this once per header line, ending in CRLF, including the status lines of interim
  // answers and the blank line that ends each block.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    t->last_activity = Steady::now();
    if (line.starts_with("HTTP/")) {
      // A new answer begins (after a 1xx, or the only one): its headers replace the earlier ones.
      t->headers.clear();
      t->status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        unsigned code = 0;
        // Reads at most three digits after the first space: "HTTP/1.1 204 No Content" gives 204
        // and "HTTP/2 200" gives 200; a non-digit stops early, leaving a shorter number or 0.
        for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') break;
          code = code * 10 + static_cast<unsigned>(line[i] - '0');
        }
        t->status = static_cast<std::uint16_t>(code);
      }
    } else if (line.empty()) {
      // Only the blank line after a status of 200 or more ends the headers; after 100 Continue the
      // status is below 200, so send keeps waiting for the real answer.
      if (t->status >= 200) {
        t->headers_done = true;
        t->headers_at = t->last_activity;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      // Lines without a colon are dropped. Names keep the server's case, and values lose
      // surrounding spaces and tabs: "Content-Length:  42 " becomes ("Content-Length", "42").
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // Returning the full length tells libcurl the line was taken; any other count would abort the
    // transfer.
    return n;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    // Body bytes that arrive in the same pass as the last header wait here for the first read;
    // after that, read drives only until pending holds something.
    t->pending.append(data, n);
    t->last_activity = Steady::now();
    return n;
  }

  // Called because send clears CURLOPT_NOPROGRESS. Only the upload count is watched, since
  // received body bytes already move the clock in on_body; returning 0 lets the transfer go on.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t upload_now) {
    auto* t = static_cast<Transfer*>(self);
    if (upload_now != t->last_upload) {
      t->last_upload = upload_now;
      t->last_activity = Steady::now();
    }
    return 0;
  }
};

// Every early return destroys the Transfer, whose destructor frees what was set up and gives the
// handle back.
std::expected<HttpResponse, RequestError> HttpClient::send(const HttpRequest& request) const {
  auto t = std::make_unique<Transfer>();
  t->client = shared_from_this();
  t->handle = acquire();
  if (t->handle.multi == nullptr || t->handle.easy == nullptr) {
    return std::unexpected(RequestError::transport("Connection failed (out of memory)"));
  }
  CURL* easy = t->handle.easy;

  if (family != IpFamily::Any) {
    // Resolve here, over the wanted family only, and hand libcurl the addresses.
    CURLU* parsed = curl_url();
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the address names none, e.g. 443 for
    // https.
    const bool ok = curl_url_set(parsed, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    std::string host_text = host != nullptr ? host : "";
    const std::string port_text = port != nullptr ? port : "";
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    if (!ok) return std::unexpected(RequestError::transport(classify_transport_failure("malformed address")));
    // The host part of an IPv6 literal comes back in brackets, and the resolver wants it bare:
    // "[::1]" becomes "::1".
    if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']') {
      host_text = host_text.substr(1, host_text.size() - 2);
    }
    const auto port_number = static_cast<std::uint16_t>(std::atoi(port_text.c_str()));
    const auto wanted = family == IpFamily::V4 ? platform::AddressFamily::V4 : platform::AddressFamily::V6;
    auto addresses = platform::filter_addresses_by_family(host_text, port_number, wanted);
    if (!addresses) {
      if (addresses.error().kind == platform::ResolveError::Kind::NoSuchFamily) {
        return std::unexpected(RequestError::transport(addresses.error().text));
      }
      return std::unexpected(
          RequestError::transport(classify_transport_failure("could not resolve host: " + addresses.error().text)));
    }
    // A literal address resolves only to itself, so it needs no pinned entry; CURLOPT_IPRESOLVE
    // below still holds libcurl to the family.
    const bool literal = addresses->size() == 1 && addresses->front().ip == host_text;
    if (!literal) {
      // The CURLOPT_RESOLVE form "name:port:addr,addr", IPv6 addresses in brackets, e.g.
      // "name:443:first,second"; libcurl connects to these instead of resolving the name itself.
      std::string entry = host_text + ":" + port_text + ":";
      for (std::size_t i = 0; i < addresses->size(); ++i) {
        const auto& a = (*addresses)[i];
        if (i > 0) entry += ",";
        entry += a.family == platform::AddressFamily::V6 ? "[" + a.ip + "]" : a.ip;
      }
      t->resolve = curl_slist_append(nullptr, entry.c_str());
      curl_easy_setopt(easy, CURLOPT_RESOLVE, t->resolve);
    }
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, family == IpFamily::V4 ? CURL_IPRESOLVE_V4 : CURL_IPRESOLVE_V6);
  }

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // No redirect is followed: a 3xx comes back to the caller as the answer.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Loopback hosts never go through a proxy taken from the environment.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  const std::string user_agent = http_user_agent();
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  // Only the connect phase has a libcurl time-out; drive enforces the transfer time-out as an idle
  // watchdog, so a slow download that keeps moving never times out.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
  // Trust comes only from our store: libcurl loads no bundle of its own.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // The launcher's own TLS floor too, whatever the system's configuration allows.
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &prepare_tls);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store());
  // The peer's chain is verified against the client's store, and 2 makes libcurl check the host
  // name against the certificate.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

  for (const auto& [name, value] : request.headers) {
    // An empty value is written "Name;", libcurl's form for sending a header with no value;
    // "Name:" would instead remove that header.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->request_headers = curl_slist_append(t->request_headers, line.c_str());
  }
  // No "Expect: 100-continue" round trip for larger bodies.
  t->request_headers = curl_slist_append(t->request_headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->request_headers);

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body) {
    t->request_body = request.body.value_or("");
    // POSTFIELDS points into request_body, which the Transfer owns and wipes, so the body lives
    // exactly as long as the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    // Any method other than GET, HEAD and POST is named through CUSTOMREQUEST, e.g. PUT with a
    // body or DELETE without one.
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (curl_multi_add_handle(t->handle.multi, easy) != CURLM_OK) {
    return std::unexpected(RequestError::transport("Connection failed (can't start the request)"));
  }
  t->added = true;
  // Stops at the end of the final header block, which may leave body bytes already waiting in
  // pending.
  t->drive([&] { return t->headers_done; });
  if (t->headers_done) return HttpResponse(std::move(t));
  // A transfer that completed without ever ending a final header block.
  if (t->finished && t->result == CURLE_OK) {
    return std::unexpected(RequestError::transport("Connection failed (no answer)"));
  }
  return std::unexpected(RequestError::transport(classify_transport_failure(t->failure_text())));
}

}  // namespace detail

// ---- Public surface ------------------------------------------------------------------------

std::string_view ip_family_name(IpFamily family) {
  switch (family) {
    case IpFamily::V4:
      return "IPv4";
    case IpFamily::V6:
      return "IPv6";
    case IpFamily::Any:
      break;
  }
  return "any";
}

namespace {
// read wraps libcurl's failure text in this prefix and a closing parenthesis; reason strips them
// again.
constexpr std::string_view kConnectionLost = "Connection lost (";
}  // namespace

std::string RequestError::reason() const {
  const std::string_view t = text;
  // "Connection lost (X)" gives "X"; a text lacking either the prefix or the closing parenthesis
  // comes back whole.
  if (t.starts_with(kConnectionLost) && t.ends_with(')')) {
    return std::string(t.substr(kConnectionLost.size(), t.size() - kConnectionLost.size() - 1));
  }
  return text;
}

std::string RequestError::describe() const {
  switch (kind) {
    case Kind::AddressRefused:
      return "address refused: " + text;
    case Kind::Transport:
      return text;
    case Kind::Status:
      break;
  }
  return "the server answered " + std::to_string(status);
}

// The first match wins, so a text that mentions both a time-out and TLS counts as "Timed out".
// Matching uses a lowercased copy, while the details quote the original text cut by first_chars to
// 160. The "could not resolve host: ..." text built in send matches "resolve".
std::string classify_transport_failure(std::string_view description) {
  const std::string lower = ascii_lower(description);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("timed out") || has("timeout")) return "Timed out";
  if (has("dns") || has("resolve") || has("lookup")) return "Server name not found (DNS)";
  if (has("certificate") || has("tls") || has("handshake")) {
    return "Secure connection failed (" + std::string(first_chars(description, 160)) + ")";
  }
  if (has("refused")) return "Connection refused";
  return "Connection failed (" + std::string(first_chars(description, 160)) + ")";
}

// Private: only HttpClient::send makes responses, each around a Transfer whose headers are
// complete.
HttpResponse::HttpResponse(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
// Destroying the response destroys its Transfer, closing an unfinished connection and giving the
// handle back to the client.
HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const {
  return transfer_->status;
}

const std::vector<std::pair<std::string, std::string>>& HttpResponse::headers() const {
  return transfer_->headers;
}

// Linear scan in arrival order, so the first of repeated names wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : transfer_->headers) {
    if (equals_ascii_nocase(key, name)) return value;
  }
  return std::nullopt;
}

std::chrono::steady_clock::time_point HttpResponse::headers_at() const {
  return transfer_->headers_at;
}

// Serves what pending holds first; only once it is used up does it clear it and drive libcurl
// until new bytes arrive or the transfer ends.
std::expected<std::size_t, RequestError> HttpResponse::read(std::span<char> buffer) {
  detail::Transfer& t = *transfer_;
  // An empty buffer returns 0 without driving, the same value that marks the body's end.
  if (buffer.empty()) return 0;
  if (t.pending_pos == t.pending.size()) {
    t.pending.clear();
    t.pending_pos = 0;
    // The idle clock counts only while we wait: a caller that paused between reads is not idle.
    t.last_activity = Steady::now();
    t.drive([&] { return !t.pending.empty(); });
  }
  if (t.pending_pos < t.pending.size()) {
    const std::size_t n = std::min(buffer.size(), t.pending.size() - t.pending_pos);
    std::copy_n(t.pending.data() + t.pending_pos, n, buffer.data());
    t.pending_pos += n;
    return n;
  }
  // Nothing left and the transfer ended: CURLE_OK means the body is complete, and every later call
  // returns 0 again because drive does nothing once finished.
  if (t.result == CURLE_OK) return 0;
  // A watchdog stop and libcurl's own time-out both give the plain "Timed out".
  if (t.idle_timeout || t.result == CURLE_OPERATION_TIMEDOUT)
    return std::unexpected(RequestError::transport("Timed out"));
  return std::unexpected(RequestError::transport(std::string(kConnectionLost) + t.failure_text() + ")"));
}

HttpAgent::HttpAgent() {
  // A function-local static, so it is built once even when threads race to the first default
  // agent; every default agent then shares its client and pool.
  static const HttpAgent standard =
      build_http_agent(LoopbackHttp::Refused, std::chrono::seconds(10), std::chrono::seconds(20), IpFamily::Any);
  client_ = standard.client_;
}

HttpAgent::HttpAgent(std::shared_ptr<const detail::HttpClient> client) : client_(std::move(client)) {}

std::chrono::milliseconds HttpAgent::connect_timeout() const {
  return client_->connect_timeout;
}
std::chrono::milliseconds HttpAgent::transfer_timeout() const {
  return client_->transfer_timeout;
}
LoopbackHttp HttpAgent::loopback_http() const {
  return client_->loopback;
}
IpFamily HttpAgent::family() const {
  return client_->family;
}

// Builds a whole new client, with its own root store and pool, instead of sharing this agent's.
HttpAgent HttpAgent::with_family(IpFamily family) const {
  return build_http_agent(client_->loopback, client_->connect_timeout, client_->transfer_timeout, family);
}

std::expected<HttpResponse, RequestError> HttpAgent::send(const HttpRequest& request) const {
  return client_->send(request);
}

HttpAgent build_http_agent(LoopbackHttp loopback, std::chrono::milliseconds connect_timeout,
                           std::chrono::milliseconds transfer_timeout, IpFamily family) {
  global_init();
  // Each call builds a fresh store; only the first call in the process logs its counts.
  RootStore roots = build_root_store();
  static std::once_flag logged;
  std::call_once(logged, [&] {
    log_info("TLS roots: " + std::to_string(roots.built_in) + " built in, " + std::to_string(roots.from_system) +
             " from the system store");
  });
  return HttpAgent(std::make_shared<detail::HttpClient>(loopback, connect_timeout, transfer_timeout, family,
                                                        std::move(roots.store)));
}

std::string http_user_agent() {
  // Appended in steps: GCC 12 sees a false out-of-bounds copy in the chained operator+.
  std::string agent = "VantorLauncher/";
  agent += build::kVersion;
  agent += " (linux)";
  return agent;
}

std::expected<HttpResponse, RequestError> api_request(const HttpAgent& agent, std::string_view method,
                                                      std::string_view url, const std::optional<std::string>& bearer,
                                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                                      const std::optional<json::Value>& body,
                                                      std::span<const std::uint16_t> accepted) {
  // A refused address returns before send, so nothing is sent.
  if (auto checked = check_https_address(url, agent.loopback_http()); !checked) {
    return std::unexpected(RequestError::address_refused(checked.error()));
  }
  HttpRequest request{.method = std::string(method), .url = std::string(url)};
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  for (const auto& header : headers) request.headers.push_back(header);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::dump_compact_wiped(*body);
  }
  auto response = agent.send(request);
  // The request's copy of the body is wiped once send returns; the Transfer wipes its own copy
  // when it ends.
  if (request.body) wipe_text(*request.body);
  if (!response) return std::unexpected(response.error());

  const std::uint16_t status = response->status();
  // With accepted {304}: 200 and 304 are returned as answers, 302 is a Status error with an empty,
  // unread body, and 404 reads the start of its body.
  if (status >= 200 && status <= 299) return response;
  if (std::find(accepted.begin(), accepted.end(), status) != accepted.end()) return response;
  if (status < 400) return std::unexpected(RequestError::status_error(status, ""));

  std::string start;
  std::array<char, 16384> buffer{};
  // Ends at kErrorBodyLimit bytes, the body's end or a read error; want shrinks so the total never
  // passes the limit, e.g. 65536 bytes in four reads of 16384.
  while (start.size() < kErrorBodyLimit) {
    const std::size_t want = std::min(buffer.size(), kErrorBodyLimit - start.size());
    auto n = response->read(std::span(buffer.data(), want));
    if (!n || *n == 0) break;  // a read error keeps what arrived
    start.append(buffer.data(), *n);
  }
  // Only a body cut at exactly the limit can end in the middle of a character.
  if (start.size() == kErrorBodyLimit) {
    // A character cut by the limit is not the server's fault: drop its first bytes.
    std::size_t back = 0;
    auto byte_at = [&](std::size_t from_end) { return static_cast<unsigned char>(start[start.size() - 1 - from_end]); };
    while (back < 3 && back < start.size() && (byte_at(back) & 0xC0) == 0x80) ++back;
    if (back < start.size()) {
      const unsigned char lead = byte_at(back);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) start.resize(start.size() - 1 - back);
    }
  }
  // A body that is still not valid UTF-8 after the trim is dropped whole, so a status error
  // carries the server's text unchanged or nothing.
  if (to_valid_utf8(start) != start) start.clear();
  return std::unexpected(RequestError::status_error(status, std::move(start)));
}

std::expected<std::string, RequestError> read_body_capped(HttpResponse& response, std::size_t limit) {
  std::string body;
  std::array<char, 16384> buffer{};
  while (true) {
    // Never more than limit + 1 bytes: one past the limit is enough to know it was passed.
    const std::size_t want = std::min<std::size_t>(buffer.size(), limit + 1 - body.size());
    auto n = response.read(std::span(buffer.data(), want));
    if (!n) return std::unexpected(n.error());
    // A zero read is the body's end, so a body of exactly limit bytes is returned whole.
    if (*n == 0) return body;
    body.append(buffer.data(), *n);
    if (body.size() > limit) {
      return std::unexpected(RequestError::transport("the answer is larger than " + std::to_string(limit) + " bytes"));
    }
  }
}

}  // namespace vantor
