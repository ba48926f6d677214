#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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

// The tray of this window, or nullptr when the system offers none.
std::unique_ptr<Tray> create_tray(std::shared_ptr<WindowContext> window);

}  // namespace vantor::ui
