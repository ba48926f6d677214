#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/tray.h"
#include "ui/shell/shell.h"

namespace vantor::ui {

// What the tray icon asks of the window.
enum class TrayAction : std::uint8_t { Open = 0, Quit = 1 };

// The notification-area icon with its menu; dropping it removes the icon.
class Tray {
 public:
  virtual ~Tray() = default;
  // The oldest pending action, without waiting.
  virtual std::optional<TrayAction> poll_tray_action() = 0;
};

// The tray icon "Vantor" with the menu "Open Vantor" and "Quit" on `host`, its picture written
// to `data_folder`; nullptr when the icon can't be made. The icon's handlers (called on the
// host's thread) queue the action, show the window and ask it for a frame, which takes the
// action.
std::unique_ptr<Tray> create_tray(const std::shared_ptr<WindowContext>& window, platform::TrayHost& host,
                                  const std::filesystem::path& data_folder);
// On the desktop's tray; nullptr when the system offers none.
std::unique_ptr<Tray> create_tray(const std::shared_ptr<WindowContext>& window,
                                  const std::filesystem::path& data_folder);

}  // namespace vantor::ui
