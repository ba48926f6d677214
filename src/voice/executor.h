#pragma once

// The voice commands: each `Cmd` of the game's panel, and the same handlers called directly by
// the launcher's voice page, member rows and settings panel. A handler acts at once on the voice
// client and the voice data, or starts one voice job; none waits for the network. Without an
// engine (the preview window) every command is dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "squadcomm/cmd.h"
#include "squadcomm/settings.h"

namespace vantor {
class Engine;
}

namespace vantor::voice {

// Carries out one command of the game's panel.
void run_voice_cmd(const std::shared_ptr<Engine>& engine, const squadcomm::Cmd& command);

void open_voice_server(const std::shared_ptr<Engine>& engine, std::int64_t server);
void open_text_channel(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel);
void leave_voice_channel(const std::shared_ptr<Engine>& engine);
void set_voice_mute(const std::shared_ptr<Engine>& engine, bool on);
void set_voice_deafen(const std::shared_ptr<Engine>& engine, bool on);
void kick_member(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid);
void move_member(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid, std::int64_t channel);
void set_loopback(const std::shared_ptr<Engine>& engine, bool on);
void set_mic_test(const std::shared_ptr<Engine>& engine, bool on);

// A member's display name from the loaded details, else "That player".
[[nodiscard]] std::string find_voice_member(Engine& engine, std::int64_t server, std::int64_t uid);

// One edit of the voice settings: sanitised, devices reopened when their names changed, the
// relays told of mute and deafen, applied and saved. Without an engine (the preview) the edit
// is dropped.
using SettingsEdit = std::function<void(squadcomm::Settings&)>;
void change_voice_settings(const std::shared_ptr<Engine>& engine, const SettingsEdit& edit);

// A person edit (below) through `change_voice_settings`, and then the person's stored volume and
// mute handed to the speakers at once (for user ids that fit 32 bits), before the save.
void change_person_setting(const std::shared_ptr<Engine>& engine, std::int64_t uid, const SettingsEdit& edit);

// The voice page's own handlers beside the commands. A channel row's join: nothing when the live
// voice session is in that channel already (the window's copy may be a moment old).
void join_unless_in_channel(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel);
// The RELAY tab opened: a job loads and measures the relays, unless they were measured lately
// (the "ping" command measures whatever the time).
void refresh_relays(const std::shared_ptr<Engine>& engine);
// The voice channel panel's volume slider and MUTE link for someone: person changes.
void set_person_slider(const std::shared_ptr<Engine>& engine, std::int64_t uid, float slider);
void toggle_person_muted(const std::shared_ptr<Engine>& engine, std::int64_t uid);

// Person edits, run as the edit of `change_voice_settings`. An entry exists only while it
// differs from volume 100, not muted; stored volumes are at most 200.
void set_person_setting(squadcomm::Settings& settings, std::int64_t uid, std::optional<std::uint16_t> volume,
                        std::optional<bool> muted);
void set_person_volume_setting(squadcomm::Settings& settings, std::int64_t uid, std::uint16_t volume);
void set_person_muted_setting(squadcomm::Settings& settings, std::int64_t uid, bool muted);
void set_person_slider_setting(squadcomm::Settings& settings, std::int64_t uid, float slider);
void toggle_person_muted_setting(squadcomm::Settings& settings, std::int64_t uid);

}  // namespace vantor::voice
