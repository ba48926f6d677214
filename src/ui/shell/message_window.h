#pragma once

// A message for the player when the launcher stops before its window opens: started from the
// desktop's menu, the player has no terminal that would show what it wrote to stderr.

#include <string>

namespace vantor::ui {

// Shows `text` in a small message window titled `title` and returns when the player closes it.
// Without a display it shows nothing, says nothing and returns at once.
void show_message_window(const std::string& title, const std::string& text);

}  // namespace vantor::ui
