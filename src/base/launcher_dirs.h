#pragma once

// The launcher's two home folders and the files it keeps in them.

#include <filesystem>
#include <vector>

namespace vantor {

inline constexpr const char* kHomeFolderName = "Vantor Launcher";

// The launcher's two home folders. Nothing here creates them.
struct LauncherDirs {
  std::filesystem::path config;  // settings.json, squadcomm.json
  std::filesystem::path data;    // everything else: remote.json, instance.port, logs, tmp, ...

  [[nodiscard]] std::filesystem::path settings_file() const { return config / "settings.json"; }
  // Team voice's own settings, beside the launcher's.
  [[nodiscard]] std::filesystem::path voice_settings_file() const { return config / "squadcomm.json"; }
  [[nodiscard]] std::filesystem::path log_file() const { return data / "logs" / "launcher.log"; }
  [[nodiscard]] std::filesystem::path port_file() const { return data / "instance.port"; }
  [[nodiscard]] std::filesystem::path cache_file() const { return data / "remote.json"; }
  [[nodiscard]] std::filesystem::path session_token_file() const { return data / "session.token"; }
  [[nodiscard]] std::filesystem::path device_token_file() const { return data / "device.token"; }
  [[nodiscard]] std::filesystem::path temp_dir() const { return data / "tmp"; }
  // The record of an install folder move under way.
  [[nodiscard]] std::filesystem::path move_record_file() const { return data / "move.json"; }
  // The record of a launcher update being put in place.
  [[nodiscard]] std::filesystem::path update_record_file() const { return data / "launcher-update.json"; }
  // The record of the folder that held the game when the launcher last saw it.
  [[nodiscard]] std::filesystem::path game_folder_file() const { return data / "game-folder.json"; }

  // A file the launcher keeps in its home folders, each written whole by the atomic write (a
  // process that ends in the middle of one leaves a temporary file beside it, named as
  // `atomic_write_temp_path` names it); the logs and the `tmp` folder aside.
  struct HomeFile {
    std::filesystem::path path;
    bool sign_in = false;  // the saved sign-in, which an uninstall may keep
  };
  // Every such file, the config folder's first.
  [[nodiscard]] std::vector<HomeFile> home_files() const {
    return {{settings_file()},
            {voice_settings_file()},
            {cache_file()},
            {port_file()},
            {data / "instance.lock"},
            {data / "vantor.png"},
            {game_folder_file()},
            {data / "game-finding.json"},
            {move_record_file()},
            {update_record_file()},
            {data / "move-leftovers.json"},
            {session_token_file(), true},
            {device_token_file(), true}};
  }

  bool operator==(const LauncherDirs&) const = default;
};

}  // namespace vantor
