#pragma once

// The notification-area (tray) icon with its menu. On Linux: a StatusNotifierItem on the session
// bus with its menu exported there, where a StatusNotifier watcher runs; else GTK's status icon
// in an old-style (XEmbed) system tray. Both are run by the GTK thread; their events come on that
// thread, and handlers must only queue work and return.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor::platform {

// What the player did to the icon itself. A StatusNotifier host reports only the finished left
// click (its Activate), which arrives as LeftUp, and shows the menu itself on a right click; an
// old-style tray reports the buttons as they go down and up.
enum class TrayPointer : std::uint8_t {
  LeftDown,
  LeftUp,
  LeftDouble,
  RightDown,
  RightUp,
  Move,
  Enter,
  Leave,
};

struct TrayHandlers {
  std::function<void(TrayPointer)> on_icon;
  std::function<void(std::uint64_t item)> on_menu;  // the item's identifier
};

struct TraySpec {
  std::string id;                  // names the icon for the desktop
  std::filesystem::path icon_png;  // a PNG file the tray host can read
  std::string tooltip;
  std::vector<std::string> menu;  // item labels, in order
};

// The icon on screen; dropping it removes the icon.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The identifiers the menu's items were given, in the order of their labels.
  [[nodiscard]] virtual std::vector<std::uint64_t> menu_ids() const = 0;
  // Replaces the handlers set before.
  virtual void set_handlers(TrayHandlers handlers) = 0;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  [[nodiscard]] virtual std::expected<std::unique_ptr<TrayIcon>, std::string> create_icon(const TraySpec& spec) = 0;
};

// The desktop's tray, or nullptr when there is none: GTK doesn't open, or neither a
// StatusNotifier watcher is on the session bus nor a system tray owns the display's
// "_NET_SYSTEM_TRAY_S0" selection.
[[nodiscard]] std::shared_ptr<TrayHost> system_tray_host();

}  // namespace vantor::platform
