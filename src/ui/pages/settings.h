#pragma once

// SETTINGS: the install folder, the download speed limit, the window and its shortcuts, the
// music, the file actions, and a card about this launcher. Every change is a request the frame
// carries out: a settings change of the engine, an engine operation on a worker, or an action.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine_state.h"
#include "ui/kit/palette.h"
#include "ui/model/action.h"
#include "ui/model/request.h"

namespace vantor::ui::pages {

struct PageInput;
struct PageStates;

struct SpeedChoice {
  std::string_view label;
  std::uint32_t kbps = 0;
};
inline constexpr std::array<SpeedChoice, 6> kSpeedChoices = {{
    {"NO LIMIT", 0},
    {"1 MB/S", 1024},
    {"2 MB/S", 2048},
    {"5 MB/S", 5120},
    {"10 MB/S", 10240},
    {"25 MB/S", 25600},
}};

// The chip that `speed_limit_kbps` marks; none for a value the table doesn't list.
[[nodiscard]] std::optional<std::size_t> marked_speed_chip(std::uint32_t kbps);

// The volume for a pointer at `pointer_x` on the slider whose track starts at `track_left`
// (160 wide): 0 to 100, halves rounded away from zero.
[[nodiscard]] std::uint8_t volume_at(float pointer_x, float track_left);
// The knob's x for a volume (values past 100 sit at the end).
[[nodiscard]] float volume_knob_x(std::uint8_t volume, float track_left);

// The service's address without its https scheme (every repetition of it at the start).
[[nodiscard]] std::string server_text(std::string_view api_base);

struct UpdateLine {
  std::string text;
  Rgb colour;
  bool offers_update = false;  // UPDATE THE LAUNCHER is shown
};
[[nodiscard]] UpdateLine launcher_update_line(const LauncherUpdate& update);

struct SettingsModel {
  bool busy = false;  // an install, update or verify job runs
  // The line under the install folder: wrapped, never cut at its end (a move's sentence names
  // where the game is).
  std::string folder_line;
  Rgb folder_colour;
  bool show_move = false;
  // A move waits for a folder that holds the game: CHANGE and MOVE wait too, OPEN still shows the
  // folder the launcher points at.
  bool change_enabled = false;
  bool move_enabled = false;
  bool open_enabled = false;
  bool verify_enabled = false;
  bool clear_cache_enabled = false;
  bool uninstall_enabled = false;
  std::optional<std::size_t> marked_chip;
  std::string status;  // the foot bar's
  bool signed_in = false;
  // What the launcher set aside from the game's folders, under the install folder's line with its
  // OPEN; empty when nothing.
  std::string set_aside_line;
  // What it set aside in a folder the game was moved out of, where it stays, with that folder's
  // OPEN: under the line above; empty when nothing.
  std::string set_aside_left_line;
};

// What the page shows for the frame's state, the application's editor fields and whether a
// job runs.
struct SettingsFacts {
  bool busy = false;
  std::string_view path_error;
  std::string_view path_notice;
  bool editor_open = false;
  bool editor_moves = false;
};
[[nodiscard]] SettingsModel build_settings(const EngineState& state, const SettingsFacts& facts);

// Where the page's rows go, for an install folder line of `folder_line_rows` rows and the
// `set_aside_lines` lines of what was set aside below it (0 to 2): each row past the first pushes
// the rows below it down, and once the page's room above the foot bar is used up the gaps between
// them give way. Every y is a top.
struct SettingsRows {
  float folder_label = 0;
  float folder_row = 0;
  float folder_line = 0;
  // The lines of what was set aside, when there are any: the first, and the second below it.
  float set_aside_line = 0;
  float second_set_aside_line = 0;
  float speed_label = 0;
  float chips = 0;
  float window_label = 0;
  float tray_row = 0;
  float shortcuts_row = 0;
  float music_label = 0;
  float music_row = 0;
  float files_label = 0;
  float files_row = 0;  // the file buttons, 40 high
};
[[nodiscard]] SettingsRows layout_settings_rows(std::size_t folder_line_rows, std::size_t set_aside_lines = 0);

// Draws the page (and the two-factor card); gives what the player asked for.
[[nodiscard]] Requests settings_page(PageStates& states, const EngineState& state, const PageInput& input);

}  // namespace vantor::ui::pages
