#include "ui/shell/tray.h"

namespace vantor::ui {

// FIXME: the tray icon and its menu; until then the launcher runs as on a system without a
// tray (closing during a download asks first).
std::unique_ptr<Tray> create_tray(std::shared_ptr<WindowContext> /*window*/) {
  return nullptr;
}

}  // namespace vantor::ui
