#pragma once

// The single-instance guard: one launcher per launcher home. The guard itself is a lock on
// `instance.lock` beside `instance.port`, in the player's private data folder, held for as long
// as the launcher runs: no other user can reach it, and nothing done to the loopback port (a
// flood of connections, a port that went silent or stale) makes it look free. The system lets
// go of it when the process ends, however it ends.
//
// The port stays the way to reach the launcher that holds the guard: it listens on a loopback
// port and writes it to `instance.port`; a later start that finds the guard held sends the
// focus request there (the first one comes to the front) and leaves, whether or not the answer
// comes back, and never rewrites the file. The request only ever brings a window to the front;
// still, only this user's own programs are served or asked: a connection from another user is
// closed unread, and a listener of another user's is no launcher of ours.
//
// Where no lock can be had at all (a file system without locks), the port alone decides: an
// exact answer means a launcher runs; anything odd (no file, a stale port, a listener that
// isn't a launcher) means nobody holds the guard.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "platform/file_lock.h"
#include "platform/loopback.h"

namespace vantor {

inline constexpr std::string_view kFocusRequest = "DZDQFZ-NJXLQRYP-HWOBX\n";
inline constexpr std::string_view kFocusAnswer = "TWSOUD-SDAQUCIA-PC\n";

// Set by the listener when another start asked this launcher to come to the front; the window
// exchanges it back to false each frame.
using FocusFlag = std::shared_ptr<std::atomic<bool>>;

// The port file's text: white space around decimal digits with an optional '+', at most 65535.
[[nodiscard]] std::optional<std::uint16_t> parse_port_text(std::string_view text);

// What a start found at the port in `port_file`.
enum class InstanceProbe {
  Answered,    // a launcher answered the focus request: it holds the guard
  Absent,      // no file, no port, nobody of this user's listening there
  Unanswered,  // a listener of this user's took the request but gave no answer in time
};
[[nodiscard]] InstanceProbe probe_running_instance(const std::filesystem::path& port_file);

// True when a launcher listening at the port in `port_file` answered the focus request.
[[nodiscard]] bool signal_running_instance(const std::filesystem::path& port_file);

// Set once a launcher has let go of the guard: its listener answers no request from then on.
using GoneFlag = std::shared_ptr<std::atomic<bool>>;

// This launcher's hold on the guard, kept for the rest of the run: while it lives, every later
// start on the same launcher home leaves.
struct InstanceGuard {
  FocusFlag focus_requested;
  platform::FileLock lock;  // not held when no lock could be had: the port file alone guards then
  GoneFlag gone = std::make_shared<std::atomic<bool>>(false);

  // Lets go while this process runs on (it hands over to the launcher it starts next): the lock
  // is released and the listener answers nobody, so the next start takes the guard at once, the
  // port file's stale port notwithstanding.
  void let_go() {
    gone->store(true);
    lock.release();
  }
};

// None when another launcher holds the guard (the caller leaves; it was asked to come to the
// front). Otherwise this launcher now holds it: a listener thread serves focus requests and the
// port is in `port_file`. When no listener can be had, the launcher runs without one and still
// gets its flag. Without a lock, a listener of this user's that didn't answer may be a live
// launcher that was slow: its port stays in the file, so later starts keep finding it.
[[nodiscard]] std::optional<InstanceGuard> acquire_single_instance(const std::filesystem::path& port_file);

// The same after a self-update: while the old launcher still holds the guard (it lets go when
// its process ends), retry every 250 ms until `wait` has passed, then try once more as above.
// `stop` set meanwhile (this launcher was asked to close) ends the wait at the next retry: none,
// and the guard is neither taken nor the old launcher asked to come forward.
[[nodiscard]] std::optional<InstanceGuard> acquire_single_instance_after_update(const std::filesystem::path& port_file,
                                                                                Clock::Duration wait,
                                                                                const std::atomic<bool>& stop,
                                                                                Clock& clock = system_clock());

// The listener thread's body, forever: a connection from another user is closed at once;
// each of this user's is served on a short turn of its own, so a silent one holds up no other.
// Once `gone` is set, every request is closed unanswered.
[[noreturn]] void serve_focus_requests(platform::LoopbackListener listener, const FocusFlag& focus_requested,
                                       const GoneFlag& gone);

}  // namespace vantor
