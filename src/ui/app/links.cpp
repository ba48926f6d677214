/*
 * Every link the window opens passes the https address check before it goes to the desktop's
 * opener.
 */
#include "ui/app/links.h"

#include <string>

#include "base/address_check.h"
#include "base/log.h"
#include "core/game/game_start.h"

namespace vantor::ui {

bool open_https_link(std::string_view address) {
  if (!check_https_address(address)) {
    log_warn("a link that isn't https was not opened");
    return false;
  }
  return open_with_explorer(std::string(address));
}

}  // namespace vantor::ui
