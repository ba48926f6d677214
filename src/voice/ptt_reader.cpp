#include "voice/ptt_reader.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/crash.h"
#include "platform/thread.h"

namespace vantor::voice {

namespace {

bool key_down(const platform::KeyStateSource& keys, const squadcomm::PttKey& key) {
  return keys.down(key.linux_code);
}

void mirror_held(squadcomm::PttState& state, bool down, const PttTarget& target) {
  if (state.held.exchange(down) == down) return;
  if (target.held) target.held(down);
}

bool reader_watches_keys(const squadcomm::PttState& state) {
  return state.ptt_key() != nullptr || state.capture_armed();
}

}  // namespace

void ptt_reader_cycle(squadcomm::PttState& state, platform::KeyStateSource& keys, const PttTarget& target,
                      PttCycleMemory& memory) {
  const squadcomm::PttKey* key = state.ptt_key();
  const bool capturing = state.capture_armed();
  // One question to the system a cycle, and only as wide as needed: none without a key to
  // watch, every key and button only while capture looks for the first one pressed.
  if (capturing) {
    keys.refresh(platform::KeyScope::All);
  } else if (key != nullptr) {
    keys.refresh(platform::key_scope(key->linux_code));
  }
  mirror_held(state, key != nullptr && key_down(keys, *key), target);

  if (!capturing) {
    memory.noted.reset();
    return;
  }
  std::vector<std::string_view> down;
  for (const squadcomm::PttKey& row : squadcomm::ptt_key_table()) {
    if (key_down(keys, row)) down.push_back(row.name);
  }
  if (!memory.noted) {
    memory.noted = std::move(down);
    return;
  }
  const auto is_new = [&](std::string_view name) {
    return std::ranges::find(*memory.noted, name) == memory.noted->end();
  };
  if (const auto first = std::ranges::find_if(down, is_new); first != down.end()) {
    state.offer_captured_key(*first);
    memory.noted.reset();
    return;
  }
  // Keys released since are forgotten, so that pressing one again counts as new.
  std::erase_if(*memory.noted, [&](std::string_view name) { return std::ranges::find(down, name) == down.end(); });
}

std::chrono::milliseconds ptt_poll_interval(const squadcomm::PttState& state) {
  return reader_watches_keys(state) ? kPttPollInterval : kPttIdlePollInterval;
}

void ptt_reader_wait(const squadcomm::PttState& state, platform::KeyStateSource& keys) {
  // With nothing to watch a cycle only keeps the held flag down: a key press must not wake it.
  if (reader_watches_keys(state) && keys.wait_for_change(kPttWaitLimit) != platform::KeyWake::Unable) return;
  std::this_thread::sleep_for(ptt_poll_interval(state));
}

squadcomm::PttBackend ptt_backend_for(const platform::KeyReader& reader) {
  switch (reader.kind) {
    case platform::KeyReaderKind::Evdev:
      return squadcomm::ptt_backend::Evdev{};
    case platform::KeyReaderKind::X11:
      return squadcomm::ptt_backend::X11{.wayland = reader.wayland, .mouse = reader.mouse};
    case platform::KeyReaderKind::None:
      break;
  }
  return squadcomm::ptt_backend::None{reader.reason};
}

void push_to_talk_reader(squadcomm::PttState& state, platform::KeyReader reader, const PttTarget& target,
                         const squadcomm::LogSink& log, const std::atomic<bool>& stop) {
  const squadcomm::PttBackend status = ptt_backend_for(reader);
  if (log) log(false, "push-to-talk: reading keys with " + squadcomm::ptt_backend_debug(status));
  state.set_ptt_status(status);
  if (!reader.source) return;  // nothing to read: the window's own keys are all there is
  PttCycleMemory memory;
  while (!stop.load()) {
    ptt_reader_wait(state, *reader.source);
    ptt_reader_cycle(state, *reader.source, target, memory);
  }
}

std::shared_ptr<squadcomm::PttState> start_ptt_reader(std::string_view key_name, PttTarget target,
                                                      squadcomm::LogSink log, KeyReaderOpener open_keys) {
  auto state = std::make_shared<squadcomm::PttState>();
  state->set_ptt_key(key_name);  // an unknown name and "ESC" watch no key
  try {
    std::thread([state, target = std::move(target), log = std::move(log), open_keys = std::move(open_keys)] {
      // A bug in the reader ends only the reader: push to talk then works through the
      // launcher window's own keys alone. A key it last saw down is let go, or the
      // microphone would stay open with nobody to close it.
      run_thread_body([&] {
        platform::set_current_thread_name("squadcomm-ptt");
        static const std::atomic<bool> never{false};
        platform::KeyReader reader = open_keys ? open_keys() : platform::KeyReader{.reason = "no key source"};
        push_to_talk_reader(*state, std::move(reader), target, log, never);
      });
      run_thread_body([&] { mirror_held(*state, false, target); });
    }).detach();
  } catch (const std::system_error& e) {
    state->set_ptt_status(squadcomm::ptt_backend::None{std::string("no thread: ") + e.what()});
  }
  return state;
}

}  // namespace vantor::voice
