#pragma once

// The push-to-talk key reader: a thread of its own that asks the system whether the push-to-talk
// key is down, so that the key works while the game or another program has the focus, and
// mirrors it into the voice client's flag. It asks when the system reports a key or button
// pressed or released, and at least every `kPttWaitLimit`; on a system that reports nothing,
// every 10 ms. While key capture is armed it also takes the first key the player newly presses.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_state.h"
#include "squadcomm/log_sink.h"
#include "squadcomm/ptt_state.h"

namespace vantor::voice {

inline constexpr std::chrono::milliseconds kPttPollInterval{10};
// With no key to watch and no capture armed, a cycle only keeps the held flag down: the reader
// then wakes ten times a second, not a hundred (each wake costs more than the cycle's work, and
// on a busy machine more still). Arming capture or setting a key is seen within this long.
inline constexpr std::chrono::milliseconds kPttIdlePollInterval{100};

// The longest the reader sleeps on a source that reports changes while it watches a key or
// capture: a key set, capture armed or a stop request is seen within this long, and the key's
// state is asked again even when nothing was reported.
inline constexpr std::chrono::milliseconds kPttWaitLimit{100};

// The wait before the reader's next cycle on a source that can't report changes.
[[nodiscard]] std::chrono::milliseconds ptt_poll_interval(const squadcomm::PttState& state);

// The reader's sleep between two cycles: with a key to watch or capture armed, until `keys`
// reports a change or `kPttWaitLimit` passes (`ptt_poll_interval` when it can't report);
// otherwise `ptt_poll_interval`.
void ptt_reader_wait(const squadcomm::PttState& state, platform::KeyStateSource& keys);

// What the reader drives in the voice client: its push-to-talk flag, given each new state of
// the key (called with no lock held).
struct PttTarget {
  std::function<void(bool held)> held;
};

// The reader's memory between cycles: the keys already down when capture was armed.
struct PttCycleMemory {
  std::optional<std::vector<std::string_view>> noted;
};

// One cycle of the reader: asks `keys` for what the watched key (or capture) needs, then
// mirrors the key and takes a captured one.
void ptt_reader_cycle(squadcomm::PttState& state, platform::KeyStateSource& keys, const PttTarget& target,
                      PttCycleMemory& memory);

// The reader's status for what the platform offers.
[[nodiscard]] squadcomm::PttBackend ptt_backend_for(const platform::KeyReader& reader);

// The body of the reader thread: logs the reader, sets the status, then runs a cycle after each
// `ptt_reader_wait` until `stop` is set (never, in the launcher).
void push_to_talk_reader(squadcomm::PttState& state, platform::KeyReader reader, const PttTarget& target,
                         const squadcomm::LogSink& log, const std::atomic<bool>& stop);

// Opens the best key source of this session (the platform's `open_key_reader` in the program).
using KeyReaderOpener = std::function<platform::KeyReader()>;

// Makes the push-to-talk state for the key named `key_name` and starts the reader thread
// "squadcomm-ptt" on the key source `open_keys` gives (none: a reader of no keys, with the
// status saying so); it runs for the life of the process. When the thread can't start, the
// status says so and push to talk works only through the launcher window's own keys.
[[nodiscard]] std::shared_ptr<squadcomm::PttState> start_ptt_reader(std::string_view key_name, PttTarget target,
                                                                    squadcomm::LogSink log, KeyReaderOpener open_keys);

}  // namespace vantor::voice
