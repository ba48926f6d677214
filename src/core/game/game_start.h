#pragma once

// Starting the installed game as a child of the launcher: which file is started (the game's
// own start file, or Easy Anti-Cheat's bootstrapper that starts it under protection), its
// arguments, working folder and environment, and the two threads that copy its output into
// the game log. Beside it, the small process and folder operations around the game: whether
// it runs, and opening a folder or a link with the desktop.
//
// The launch job decides online or offline, runs the file and anti-cheat checks and waits for
// the process; this module only builds and starts it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/install_state.h"
#include "core/game/start_cure.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantor {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kGameNotInstalledText = "The game isn't completely installed.";

struct GameStart {
  InstallState state;  // of the install folder
  std::string api_base;
  bool offline = false;
  std::filesystem::path game_log;
  EnvironmentPairs extra_env;  // set after VANTOR_LAUNCHER, in this order
  // The bootstrapper as the launch job checked it: when the bootstrapper is started, it runs
  // from this open file, so a file put in its place after the check never runs.
  const platform::ReadOnlyFile* checked_bootstrapper = nullptr;
};

// Why the game wasn't started: the player's sentence, and what helps.
struct StartRefusal {
  std::string text;
  StartCure cure = StartCure::Verify;
  friend bool operator==(const StartRefusal&, const StartRefusal&) = default;
};

// The bootstrapper's name for this install ("start_protected_game.exe" for a start file ending
// in ".exe", else "start_protected_game"), when the install records it; none otherwise.
[[nodiscard]] std::optional<std::string> protected_start_file(const InstallState& state);

// The player's sentence for a symbolic link in the place of the listed file `listed`, or on the
// way to it, below the install folder, which the launcher never starts the game through: it names
// the link and the check that replaces it. None when no link stands there.
[[nodiscard]] std::optional<std::string> link_in_place_text(const std::filesystem::path& install_folder,
                                                            std::string_view listed);

// None: start the plain start file. A path: the bootstrapper. A text: the player's sentence.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> resolve_start_file(
    const std::filesystem::path& install_folder, const InstallState& state);

// The environment the game gets on top of the launcher's own, in order.
[[nodiscard]] EnvironmentPairs game_environment(const GameStart& start);

// Starts the game from `install_folder` with its output going to the capture threads; the
// process is the caller's to wait for. The error is the player's sentence and its cure. The start file is
// looked at and run, and the game's working folder set, through the held folder, never by its
// name again: a link on the way pointed elsewhere after the folder was judged changes nothing.
// A program that lost its run permission gets it back when its install record still vouches for
// its bytes; a drive that won't run it (mounted noexec, or keeping it without a run bit) is named
// in the sentence instead of the system's error.
[[nodiscard]] std::expected<platform::Process, StartRefusal> launch_game(const platform::HeldFolder& install_folder,
                                                                         const GameStart& start);

// Hands the game's output pipes to two threads, "game-stdout" and "game-stderr", that write
// the game log at `game_log`. They end when the game closes its end of the pipes.
void spawn_game_process(platform::Process& process, const std::filesystem::path& game_log);

// Whether the installed game's start file is running right now (the install and uninstall
// leave a running game's files alone).
[[nodiscard]] bool game_is_running(const std::filesystem::path& install_folder, const InstallState& state);

// How showing a folder in the desktop's file manager went.
enum class FolderShown : std::uint8_t {
  Shown,          // a file manager took it (or is still starting when the wait for its word ends)
  NotThere,       // no folder is at the path (nothing, a file, a link): nothing was started
  NoFileManager,  // the desktop has no opener, or its opener said it has nothing to show a folder with
};

// Shows a folder in the desktop's file manager, waiting a few seconds at most for the opener's
// word: for a worker, never the frame.
[[nodiscard]] FolderShown open_folder(const std::filesystem::path& path);

// Opens a folder path or an https address with the desktop. True when the opener started (and
// didn't say within `verdict_wait` that it couldn't: `platform::open_with_desktop`).
[[nodiscard]] bool open_with_explorer(const std::string& target,
                                      std::chrono::milliseconds verdict_wait = std::chrono::milliseconds(0));

}  // namespace vantor
