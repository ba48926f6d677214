#include "core/launcher/settings.h"

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/log.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/disk.h"

namespace vantor {

namespace {

// The longest path the system takes (PATH_MAX, its final zero aside); a longer one names no folder.
constexpr std::size_t kMaxInstallPathBytes = 4095;
// As the sign-in page's name field and the service's channel names take them.
constexpr std::size_t kMaxLoginChars = 254;
constexpr std::size_t kMaxChannelChars = 32;

}  // namespace

bool is_usable_install_path(const std::filesystem::path& path) {
  return !path.empty() && path.is_absolute() && path.native().size() <= kMaxInstallPathBytes;
}

Settings default_settings(const std::filesystem::path& default_install) {
  Settings s;
  s.install_dir = default_install;
  return s;
}

namespace {

// A present key must convert; a missing one keeps the default.
template <class T>
void read_field(json::Record& record, std::string_view key, T& out) {
  const json::Value* v = record.find(key);
  if (v == nullptr) return;
  auto converted = json::convert<T>(*v);
  if (!converted) {
    record.fail(converted.error() + " for field `" + std::string(key) + "`");
    return;
  }
  out = std::move(*converted);
}

}  // namespace

std::expected<Settings, std::string> parse_settings(std::string_view text,
                                                    const std::filesystem::path& default_install) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object())
    return std::unexpected("invalid type: " + json::describe(*value) + ", expected struct Settings");

  Settings s = default_settings(default_install);
  std::string install_dir;
  bool has_install_dir = value->contains("install_dir");
  json::Record r(*value, "Settings");
  read_field(r, "install_dir", install_dir);
  read_field(r, "speed_limit_kbps", s.speed_limit_kbps);
  read_field(r, "close_to_tray", s.close_to_tray);
  read_field(r, "desktop_shortcut", s.desktop_shortcut);
  read_field(r, "menu_shortcut", s.menu_shortcut);
  read_field(r, "start_with_os", s.start_with_os);
  read_field(r, "channel", s.channel);
  read_field(r, "last_login", s.last_login);
  read_field(r, "music_muted", s.music_muted);
  read_field(r, "music_volume", s.music_volume);
  if (auto done = r.finish(); !done) return std::unexpected(done.error());

  if (has_install_dir) s.install_dir = install_dir;
  if (!is_usable_install_path(s.install_dir)) s.install_dir = default_install;
  // The texts reach the window; a file edited by hand may hold anything.
  if (s.channel && first_chars(*s.channel, kMaxChannelChars).size() != s.channel->size()) s.channel.reset();
  s.last_login = std::string(first_chars(s.last_login, kMaxLoginChars));
  return s;
}

std::expected<std::string, std::string> settings_text(const Settings& s) {
  const std::string install_dir = s.install_dir.string();
  if (!is_valid_utf8(install_dir)) return std::unexpected("the install folder's path is not valid Unicode");
  // The file keeps the record's order: it is meant to be read by people.
  json::OrderedValue out;
  out["install_dir"] = install_dir;
  out["speed_limit_kbps"] = s.speed_limit_kbps;
  out["close_to_tray"] = s.close_to_tray;
  out["desktop_shortcut"] = s.desktop_shortcut;
  out["menu_shortcut"] = s.menu_shortcut;
  out["start_with_os"] = s.start_with_os;
  out["channel"] = s.channel ? json::OrderedValue(*s.channel) : json::OrderedValue(nullptr);
  out["last_login"] = s.last_login;
  out["music_muted"] = s.music_muted;
  out["music_volume"] = s.music_volume;
  // The other texts come from the player or the service and may hold anything; they are
  // written with replacement characters rather than refusing the save.
  return json::dump_pretty(out);
}

Settings load_settings(const std::filesystem::path& config_dir) {
  auto defaults = default_settings(default_install_folder());
  const auto text = platform::read_whole_file(config_dir / "settings.json");
  if (!text || !is_valid_utf8(*text)) return defaults;

  auto settings = parse_settings(*text, defaults.install_dir);
  if (!settings) {
    log_warn("settings.json is unreadable (" + settings.error() + "); using defaults");
    return defaults;
  }
  return *settings;
}

void save_settings(const Settings& settings, const std::filesystem::path& config_dir) {
  auto text = settings_text(settings);
  if (!text) {
    log_warn("couldn't save settings: " + text.error());
    return;
  }
  if (auto written = write_file_atomically(config_dir / "settings.json", *text); !written) {
    log_warn("couldn't save settings: " + written.error().message());
  }
}

}  // namespace vantor
