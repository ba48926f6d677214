#pragma once

// The engine's handle on team voice: started the first time something needs it, then kept for
// the rest of the run; the per-frame copy of everything the voice views draw from; the glue
// between the window's keys and push to talk; and the stop when the launcher closes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/launcher_dirs.h"
#include "squadcomm/settings.h"
#include "voice/voice_part.h"
#include "voice/voice_state.h"

namespace vantor {
class Engine;
}

namespace vantor::voice {

// The running handle, or a new one: reads `squadcomm.json` (defaults when missing or
// unreadable), starts the voice client and the push-to-talk reader, logs "team voice: started".
// Two callers at once get the same handle. Never fails.
[[nodiscard]] std::shared_ptr<VoiceHandle> voice_client(const std::shared_ptr<Engine>& engine);

// The running handle, if team voice has started; never starts it.
[[nodiscard]] std::shared_ptr<VoiceHandle> running_voice(Engine& engine);

// Writes `squadcomm.json` beside `settings.json`, on a worker of the engine's task runner (the
// window's frame touches no disk); a failure is logged, nothing else changes. Saves from any
// thread go through the voice part's one saver: an older copy never lands after a newer one.
void save_voice_settings(Engine& engine, const squadcomm::Settings& settings);
// The same for a copy numbered by `next_voice_settings_number`, taken under the voice client's
// settings lock where the copy was made, so that the numbers follow the order of the changes.
[[nodiscard]] std::uint64_t next_voice_settings_number(Engine& engine);
void save_voice_settings(Engine& engine, std::uint64_t number, squadcomm::Settings settings);

// `squadcomm.json`: in the launcher's config folder, beside `settings.json`.
[[nodiscard]] std::filesystem::path voice_settings_file(const LauncherDirs& dirs);
// The voice settings as the file's pretty JSON, written atomically; a failure is logged at WARN
// "couldn't save the team voice settings: ...".
void write_voice_settings_file(const std::filesystem::path& file, const squadcomm::Settings& settings);

[[nodiscard]] VoiceSnapshot voice_snapshot(Engine& engine);

// Takes a key caught by push-to-talk key capture; any name but "ESC" becomes the key.
[[nodiscard]] std::optional<std::string> poll_voice_client(const std::shared_ptr<Engine>& engine);

// The engine while key capture is armed (Escape then cancels it), else none.
[[nodiscard]] std::shared_ptr<Engine> key_capture_armed(const std::shared_ptr<Engine>& engine);

// The window's own reading of the push-to-talk key; a change asks for a frame.
void set_window_ptt_held(Engine& engine, bool held);

// Arms or disarms push-to-talk key capture (starts team voice when it isn't running).
void set_key_capture(const std::shared_ptr<Engine>& engine, bool on);

}  // namespace vantor::voice
