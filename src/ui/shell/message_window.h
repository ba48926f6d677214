#pragma once

// A message for the player when the launcher stops before its window opens: started from the
// desktop's menu, the player has no terminal that would show what it wrote to stderr.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantor::ui {

// Shows `text` in a small message window titled `title` and returns when the player closes it.
// Without a display it shows nothing, says nothing and returns at once.
void show_message_window(const std::string& title, const std::string& text);

// `text` in lines of at most `columns` characters, broken at spaces (a run of them is one);
// a word longer than a line gets a line of its own. The text's own line breaks stay.
[[nodiscard]] std::string wrap_message_text(std::string_view text, std::size_t columns);

}  // namespace vantor::ui
