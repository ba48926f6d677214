#pragma once

// A stand-in voice relay on 127.0.0.1: WebSocket over TLS (or plain, for loopback tests) with a
// certificate made when the test process first needs one, signed by an authority of its own
// (not the fake service's, so that no trust set up for the service reaches it). Clients trust it
// only through `TestRelay::authority_pem()` handed to them in code.
//
// The first path segment of the address the client connects to picks the relay's behaviour:
//
//   /echo                     sends every text and binary frame back as it came
//   /ping-first               sends a ping, then echoes
//   /probe?answers=30,x,25    answers the n-th binary frame after the n-th delay in ms ("x": never),
//                             later ones at once; with "&then=close" it closes the socket once
//                             the list is used up
//   /text-only                answers every binary frame with a text frame
//   /stall                    reads nothing after the upgrade (its receive buffer made small) until
//                             the relay stops or `release_stalls`
//   /close?code=4001&reason=kicked   sends a close frame (no code when "code" is absent)
//   /drop                     ends the TCP connection without a close frame
//   /forbidden                answers the upgrade with a plain HTTP 403
//
// Every connection runs on its own thread; the destructor ends them all, waits included.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantor::test {

class TestRelay {
 public:
  enum class Scheme : std::uint8_t { Wss, Ws };
  enum class Certificate : std::uint8_t {
    Localhost,  // names localhost and 127.0.0.1
    OtherName,  // names only relay.invalid
  };
  struct Options {
    Scheme scheme = Scheme::Wss;
    Certificate certificate = Certificate::Localhost;
  };

  TestRelay();
  explicit TestRelay(Options options);
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // "wss://127.0.0.1:{port}{path}" (or ws://).
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::uint16_t port() const { return port_; }

  // The authority that signed the relay's certificates (PEM; made once per process).
  [[nodiscard]] static const std::string& authority_pem();

  // The request targets of every upgrade asked for so far (query included), oldest first.
  [[nodiscard]] std::vector<std::string> targets() const;
  // Waits until `count` upgrades were asked for; false at the deadline.
  [[nodiscard]] bool wait_for_targets(std::size_t count,
                                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  // Ends every stall (the stalled connection then closes).
  void release_stalls();

  struct Shared;

 private:
  void accept_loop();

  Options options_;
  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
  std::thread acceptor_;
};

}  // namespace vantor::test
