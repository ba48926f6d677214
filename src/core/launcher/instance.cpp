#include "core/launcher/instance.h"

#include <charconv>
#include <expected>
#include <system_error>
#include <thread>

#include "base/atomic_write.h"
#include "base/crash.h"
#include "base/log.h"
#include "base/ui_wake.h"
#include "base/utf8.h"
#include "platform/disk.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 500ms;
constexpr auto kReadTimeout = 800ms;
constexpr std::size_t kReadLimit = 32;
constexpr auto kRetryAfterUpdate = 250ms;
// Connections served at once; more wait in the listen queue until a turn ends. Each turn lasts
// at most one read time-out.
constexpr unsigned kMaxTurns = 8;
// A port and some white space; a larger file is no port file of ours and is not read whole.
constexpr std::uint64_t kPortFileLimit = 4096;

}  // namespace

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

InstanceProbe probe_running_instance(const std::filesystem::path& port_file) {
  const auto text = platform::read_whole_file(port_file, kPortFileLimit);
  if (!text) return InstanceProbe::Absent;
  const auto port = parse_port_text(*text);
  if (!port) return InstanceProbe::Absent;

  auto stream = platform::LoopbackStream::connect(*port, kConnectTimeout);
  if (!stream) return InstanceProbe::Absent;
  // Another user may have taken a stale port: whatever listens there is no launcher of ours.
  if (!stream->peer_is_this_user()) return InstanceProbe::Absent;
  (void)stream->set_read_timeout(kReadTimeout);
  if (!stream->send_all(kFocusRequest)) return InstanceProbe::Unanswered;
  const auto answer = stream->read_once(kReadLimit);
  return answer && *answer == kFocusAnswer ? InstanceProbe::Answered : InstanceProbe::Unanswered;
}

bool signal_running_instance(const std::filesystem::path& port_file) {
  return probe_running_instance(port_file) == InstanceProbe::Answered;
}

namespace {

void serve_one_request(platform::LoopbackStream stream, const FocusFlag& focus_requested, const GoneFlag& gone) {
  (void)stream.set_read_timeout(kReadTimeout);
  const auto request = stream.read_once(kReadLimit);
  if (!request || *request != kFocusRequest || gone->load()) return;
  (void)stream.send_all(kFocusAnswer);
  focus_requested->store(true);
  if (const UiContext* ui = ui_context(); ui != nullptr && ui->bring_to_front) ui->bring_to_front();
}

}  // namespace

void serve_focus_requests(platform::LoopbackListener listener, const FocusFlag& focus_requested, const GoneFlag& gone) {
  auto turns = std::make_shared<std::atomic<unsigned>>(0);
  for (;;) {
    auto stream = listener.accept();
    if (!stream || !stream->peer_is_this_user()) continue;  // closed here, unread
    if (turns->load() >= kMaxTurns) {
      // Every turn is busy: this connection waits out one read time-out at most.
      serve_one_request(std::move(*stream), focus_requested, gone);
      continue;
    }
    turns->fetch_add(1);
    try {
      std::thread([stream = std::move(*stream), focus_requested, gone, turns]() mutable {
        run_thread_body([&] { serve_one_request(std::move(stream), focus_requested, gone); });
        turns->fetch_sub(1);
      }).detach();
    } catch (const std::system_error&) {
      turns->fetch_sub(1);  // no thread to be had: the connection closes unanswered
    }
  }
}

namespace {

constexpr std::string_view kLockName = "instance.lock";

// A try at the guard's lock: the lock, none when another launcher holds it, or why there is
// no lock to be had.
using LockTry = std::expected<std::optional<platform::FileLock>, std::error_code>;

LockTry try_instance_lock(const std::filesystem::path& port_file) {
  return platform::FileLock::try_take(port_file.parent_path() / kLockName);
}

bool held_elsewhere(const LockTry& lock) {
  return lock && !lock->has_value();
}

std::optional<InstanceGuard> hold_guard(const std::filesystem::path& port_file, LockTry lock) {
  if (held_elsewhere(lock)) {
    // Whatever the port does (answers, stays silent, is flooded or stale), the holder runs:
    // it is asked to come forward, and its port file is left as it wrote it.
    (void)signal_running_instance(port_file);
    return std::nullopt;
  }
  InstanceProbe found = InstanceProbe::Absent;
  if (!lock) {
    log_warn("the single-instance lock couldn't be taken (" + lock.error().message() +
             "), so only the port file keeps a second launcher from starting");
    found = probe_running_instance(port_file);
    if (found == InstanceProbe::Answered) return std::nullopt;
  }
  InstanceGuard guard{.focus_requested = std::make_shared<std::atomic<bool>>(false),
                      .lock = lock ? std::move(**lock) : platform::FileLock()};
  auto listener = platform::LoopbackListener::bind_any_port();
  if (!listener) return guard;
  if (const auto port = listener->local_port(); port && found == InstanceProbe::Absent) {
    (void)write_file_atomically(port_file, std::to_string(*port));
  }
  // A thread that can't start throws: the launcher can't run without threads anyway.
  std::thread([listener = std::move(*listener), flag = guard.focus_requested, gone = guard.gone]() mutable {
    run_thread_body([&] { serve_focus_requests(std::move(listener), flag, gone); });
  }).detach();
  return guard;
}

}  // namespace

std::optional<InstanceGuard> acquire_single_instance(const std::filesystem::path& port_file) {
  return hold_guard(port_file, try_instance_lock(port_file));
}

std::optional<InstanceGuard> acquire_single_instance_after_update(const std::filesystem::path& port_file,
                                                                  Clock::Duration wait, const std::atomic<bool>& stop,
                                                                  Clock& clock) {
  const auto deadline = clock.now() + wait;
  LockTry lock = try_instance_lock(port_file);
  // Without a lock, the old launcher's answers are the only sign that it still runs.
  const auto old_one_runs = [&] { return held_elsewhere(lock) || (!lock && signal_running_instance(port_file)); };
  while (!stop.load() && clock.now() < deadline && old_one_runs()) {
    clock.sleep_for(kRetryAfterUpdate);
    lock = try_instance_lock(port_file);
  }
  // Asked to close while it waited: this launcher ends before it ever is one, even when the old
  // one has just let go (the lock it may hold goes with it).
  if (stop.load()) return std::nullopt;
  return hold_guard(port_file, std::move(lock));
}

}  // namespace vantor
