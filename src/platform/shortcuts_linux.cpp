/*
 * Builds freedesktop desktop entries for program shortcuts and finds the folders that hold them.
 * Folder lookup uses xdg_folder for the XDG base variables and, for the desktop, parses
 * user-dirs.dirs through desktop_dir_from_user_dirs. shortcut_file_bytes first checks that the
 * target opens, then composes the Exec line from desktop_exec_argument, which quotes and doubles
 * '%' before escape_string_value escapes the result as a string value; finish_shortcut_file then
 * adds execute bits to the written file.
 */
#include <sys/stat.h>

#include "platform/disk.h"
#include "platform/shortcuts.h"

namespace vantor::platform {
namespace {

namespace fs = std::filesystem;

// Size limit handed to read_whole_file for user-dirs.dirs.
constexpr std::uint64_t kMaxUserDirsBytes = 64 * 1024;

// An XDG base folder: the variable when it holds an absolute path, else HOME + `below_home`.
std::optional<fs::path> xdg_folder(const EnvLookup& env, const char* variable, const char* below_home) {
  // Only an absolute value counts; an empty or relative XDG variable falls back to HOME, as the
  // XDG base directory rules require.
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') return fs::path(*value);
  if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') return fs::path(*home) / below_home;
  return std::nullopt;
}

std::optional<fs::path> desktop_folder(const EnvLookup& env) {
  auto home = env("HOME");
  // HOME is checked as in xdg_folder; without a usable HOME, $HOME in user-dirs.dirs can't be
  // expanded and there is no Desktop fallback.
  const bool has_home = home && !home->empty() && home->front() == '/';
  if (auto config = xdg_folder(env, "XDG_CONFIG_HOME", ".config")) {
    if (auto text = read_whole_file(*config / "user-dirs.dirs", kMaxUserDirsBytes)) {
      // An empty home is passed when HOME is unusable, so a $HOME value is skipped while an
      // absolute one is still accepted.
      if (auto dir = desktop_dir_from_user_dirs(*text, has_home ? fs::path(*home) : fs::path())) return dir;
    }
  }
  // When the file is missing, unreadable or gives no usable value, the desktop is HOME/Desktop.
  if (!has_home) return std::nullopt;
  return fs::path(*home) / "Desktop";
}

// Escapes a desktop entry string value: backslash, the control characters the format names,
// and a leading space.
std::string escape_string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  // Only a leading space is escaped: " a" becomes "\sa", so a reader can't strip it as whitespace.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

bool needs_quotes(std::string_view argument) {
  // An empty argument is quoted so it still counts as an argument on the Exec line.
  if (argument.empty()) return true;
  // Characters reserved in Exec arguments; any of them, or a control character, forces quoting.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=";
  for (char c : argument) {
    if (kReserved.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

std::optional<fs::path> desktop_dir_from_user_dirs(std::string_view text, const fs::path& home) {
  std::optional<fs::path> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; npos makes it the rest of the text and leaves text empty,
    // ending the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    // Only the quoted form is read; an unquoted value, or spaces around '=', makes the line
    // skipped.
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // The shell-quoted value: a backslash keeps the next character as it is.
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash at the very end has no following character, so it falls through to the last
      // branch and is kept as is.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    // A value without its closing quote is ignored.
    if (!closed) continue;
    // Only $HOME alone or followed by '/' expands: "$HOME/Desktop" with home /home/a gives
    // /home/a/Desktop, while "$HOMEX" is neither expanded nor absolute and is ignored.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (home.empty()) continue;
      // Leading slashes are stripped from the rest because home / "/x" would give "/x", dropping
      // home; "$HOME" alone gives home itself.
      std::string_view rest = std::string_view(value).substr(5);
      while (rest.starts_with('/')) rest.remove_prefix(1);
      found = rest.empty() ? home : home / rest;
    } else if (value.starts_with('/')) {
      // Any other absolute value is taken verbatim; relative values are ignored.
      found = fs::path(value);
    }
  }
  return found;  // the last line that sets it wins, as the shell reading the file would have it
}

std::optional<fs::path> shortcut_folder(ShortcutPlace place, const EnvLookup& env) {
  switch (place) {
    case ShortcutPlace::Desktop:
      return desktop_folder(env);
    case ShortcutPlace::Programs: {
      auto data = xdg_folder(env, "XDG_DATA_HOME", ".local/share");
      if (!data) return std::nullopt;
      return *data / "applications";
    }
    case ShortcutPlace::Startup: {
      auto config = xdg_folder(env, "XDG_CONFIG_HOME", ".config");
      if (!config) return std::nullopt;
      return *config / "autostart";
    }
  }
  // Reached only for a value outside the enum's three places.
  return std::nullopt;
}

std::string shortcut_file_name(std::string_view name) {
  return std::string(name) + ".desktop";
}

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted;
  // For example, My Game becomes "My Game" with quotes, and 50% stays unquoted and later becomes
  // 50%%.
  if (needs_quotes(argument)) {
    quoted += '"';
    for (char c : argument) {
      // Inside the quotes these four characters get a backslash, which the string escaping then
      // doubles: a\b becomes "a\\b" and finally "a\\\\b".
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = argument;
  }
  std::string out;
  for (char c : quoted) {
    out += c;
    if (c == '%') out += '%';  // a lone '%' would start a field code
  }
  return escape_string_value(out);
}

std::expected<std::string, std::string> shortcut_file_bytes(const ShortcutSpec& spec) {
  // Opening the target for reading is the check that it can be read; a refusal names the path and
  // the system's message.
  auto file = ReadOnlyFile::open(spec.target);
  if (!file) return std::unexpected(spec.target.string() + ": " + file.error().message());
  auto info = file->info();
  if (!info) return std::unexpected(spec.target.string() + ": " + info.error().message());
  // A folder can still be opened, so it is refused separately.
  if (info->kind == EntryKind::Folder) return std::unexpected(spec.target.string() + " is a folder");

  std::string exec = desktop_exec_argument(spec.target.string());
  // The target comes first, then each argument quoted on its own, joined by single spaces.
  for (const std::string& arg : spec.args) exec += ' ' + desktop_exec_argument(arg);

  std::string out = "[Desktop Entry]\nType=Application\n";
  out += "Name=" + escape_string_value(spec.name) + "\n";
  out += "Exec=" + exec + "\n";
  // Path is written only when a working folder was given.
  if (spec.working_dir) out += "Path=" + escape_string_value(*spec.working_dir) + "\n";
  return out;
}

void finish_shortcut_file(const fs::path& file) {
  struct stat st {};
  // A missing file or anything but a regular file is left alone. Shifting a read bit right by two
  // gives the execute bit of the same class: mode 0644 has readers 0444, adds 0111, and becomes
  // 0755.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Execute wherever reading is allowed.
  const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  (void)::chmod(file.c_str(), (st.st_mode & 07777) | (readers >> 2));
}

}  // namespace vantor::platform
