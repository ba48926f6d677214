#include "core/launcher/instance.h"

#include <charconv>
#include <system_error>
#include <thread>

#include "base/atomic_write.h"
#include "base/crash.h"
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

void serve_one_request(platform::LoopbackStream stream, const FocusFlag& focus_requested) {
  (void)stream.set_read_timeout(kReadTimeout);
  const auto request = stream.read_once(kReadLimit);
  if (!request || *request != kFocusRequest) return;
  (void)stream.send_all(kFocusAnswer);
  focus_requested->store(true);
  if (const UiContext* ui = ui_context(); ui != nullptr && ui->bring_to_front) ui->bring_to_front();
}

}  // namespace

void serve_focus_requests(platform::LoopbackListener listener, const FocusFlag& focus_requested) {
  auto turns = std::make_shared<std::atomic<unsigned>>(0);
  for (;;) {
    auto stream = listener.accept();
    if (!stream || !stream->peer_is_this_user()) continue;  // closed here, unread
    if (turns->load() >= kMaxTurns) {
      // Every turn is busy: this connection waits out one read time-out at most.
      serve_one_request(std::move(*stream), focus_requested);
      continue;
    }
    turns->fetch_add(1);
    try {
      std::thread([stream = std::move(*stream), focus_requested, turns]() mutable {
        run_thread_body([&] { serve_one_request(std::move(stream), focus_requested); });
        turns->fetch_sub(1);
      }).detach();
    } catch (const std::system_error&) {
      turns->fetch_sub(1);  // no thread to be had: the connection closes unanswered
    }
  }
}

std::optional<FocusFlag> acquire_single_instance(const std::filesystem::path& port_file) {
  const InstanceProbe found = probe_running_instance(port_file);
  if (found == InstanceProbe::Answered) return std::nullopt;
  auto focus_requested = std::make_shared<std::atomic<bool>>(false);
  auto listener = platform::LoopbackListener::bind_any_port();
  if (!listener) return focus_requested;
  if (const auto port = listener->local_port(); port && found == InstanceProbe::Absent) {
    (void)write_file_atomically(port_file, std::to_string(*port));
  }
  // A thread that can't start throws: the launcher can't run without threads anyway.
  std::thread([listener = std::move(*listener), flag = focus_requested]() mutable {
    run_thread_body([&] { serve_focus_requests(std::move(listener), flag); });
  }).detach();
  return focus_requested;
}

std::optional<FocusFlag> acquire_single_instance_after_update(const std::filesystem::path& port_file,
                                                              Clock::Duration wait, Clock& clock) {
  const auto deadline = clock.now() + wait;
  while (clock.now() < deadline && signal_running_instance(port_file)) clock.sleep_for(kRetryAfterUpdate);
  return acquire_single_instance(port_file);
}

}  // namespace vantor
