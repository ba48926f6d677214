#pragma once

// Where this system keeps a user's program shortcuts, and the bytes of one shortcut file. The
// core decides which shortcuts exist and writes the bytes with its one atomic file write.
//
// Linux: freedesktop desktop entries. The desktop is XDG_DESKTOP_DIR from `user-dirs.dirs` in
// the XDG config home (else ~/Desktop), the applications menu is the XDG data home's
// `applications`, and programs started at sign-in live in the XDG config home's `autostart`.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace vantor::platform {

enum class ShortcutPlace {
  Desktop,
  Programs,  // the applications menu
  Startup,   // started when the user signs in
};

// The folder that holds this user's shortcuts of that place; none when the system names none
// (no HOME and no usable XDG variable). The folder may not exist yet.
[[nodiscard]] std::optional<std::filesystem::path> shortcut_folder(ShortcutPlace place, const EnvLookup& env);

// The file name of a shortcut called `name` ("Vantor" -> "Vantor.desktop").
[[nodiscard]] std::string shortcut_file_name(std::string_view name);

struct ShortcutSpec {
  std::filesystem::path target;  // the program; valid UTF-8
  std::string name;              // what the desktop shows
  std::optional<std::string> working_dir;
  std::vector<std::string> args;
};

// The shortcut file's bytes. Refused, with a short text, when the target can't be opened for
// reading (as the system's own shortcut writers refuse a target they can't read).
[[nodiscard]] std::expected<std::string, std::string> shortcut_file_bytes(const ShortcutSpec& spec);

// Whatever a written shortcut file still needs before the desktop will start it (on Linux the
// execute bits, which file managers ask of a launcher on the desktop). Failures are ignored.
void finish_shortcut_file(const std::filesystem::path& file);

// One argument as the Exec key of a desktop entry takes it: quoted when it holds anything but
// plain characters, '%' doubled, and then escaped as a desktop entry string value.
[[nodiscard]] std::string desktop_exec_argument(std::string_view argument);

// The value of `XDG_DESKTOP_DIR` in the text of a `user-dirs.dirs` file, with "$HOME" expanded;
// none when the file doesn't set it to an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> desktop_dir_from_user_dirs(std::string_view text,
                                                                              const std::filesystem::path& home);

}  // namespace vantor::platform
