#include "ui/shell/message_window.h"

#include <SDL.h>

#include <algorithm>

#include "base/utf8.h"
#include "platform/environment.h"

namespace vantor::ui {
namespace {

// SDL's own message window on X11 is as wide as its longest line and never wraps, so a sentence
// of a refused start would run off the screen; lines of this many characters keep it readable.
constexpr std::size_t kMessageColumns = 72;

bool names_a_display(const platform::EnvLookup& env, const char* variable) {
  const auto value = env(variable);
  return value && !value->empty();
}

}  // namespace

void show_message_window(const std::string& title, const std::string& text) {
  // Without a display SDL would still try its helper programs (zenity), which complain on
  // stderr; the message is there already.
  const auto env = platform::process_environment();
  if (!names_a_display(env, "DISPLAY") && !names_a_display(env, "WAYLAND_DISPLAY")) return;
  const std::string wrapped = wrap_message_text(text, kMessageColumns);
  (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), wrapped.c_str(), nullptr);
}

std::string wrap_message_text(std::string_view text, std::size_t columns) {
  std::string out;
  std::size_t line_length = 0;  // characters on the line being filled
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (!word.empty()) {
      const std::size_t length = code_point_count(word);
      if (line_length > 0 && line_length + 1 + length > columns) {
        out += '\n';
        line_length = 0;
      } else if (line_length > 0) {
        out += ' ';
        ++line_length;
      }
      out += word;
      line_length += length;
    }
    if (end < text.size() && text[end] == '\n') {
      out += '\n';
      line_length = 0;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vantor::ui
