#include "ui/shell/message_window.h"

#include <SDL.h>

#include <cstdlib>

namespace vantor::ui {
namespace {

bool names_a_display(const char* variable) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the launcher changes these variables
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

void show_message_window(const std::string& title, const std::string& text) {
  // Without a display SDL would still try its helper programs (zenity), which complain on
  // stderr; the message is there already.
  if (!names_a_display("DISPLAY") && !names_a_display("WAYLAND_DISPLAY")) return;
  (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace vantor::ui
