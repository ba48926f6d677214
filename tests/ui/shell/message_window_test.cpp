/*
 * Checks wrap_message_text, which breaks a message at spaces so each line fits a number of
 * columns, first through a table of edge cases and then through a long refusal that must come back
 * on four lines with every word kept.
 */
#include "ui/shell/message_window.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vantor::ui {
namespace message_window_test {

TEST(MessageWindowText, BreaksAtSpacesWithinTheColumns) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t columns;
    const char* wrapped;
  };
  // Each é is two bytes, so "ééé ééé" is 13 bytes but 7 characters and fits 7 columns whole; in
  // "runs of spaces" the spaces at the break and at the end are dropped.
  const Case cases[] = {
      {.name = "short", .text = "No room.", .columns = 20, .wrapped = "No room."},
      {.name = "a line filled exactly", .text = "aaa bbb", .columns = 7, .wrapped = "aaa bbb"},
      {.name = "broken at the last space that fits", .text = "aaa bbb ccc", .columns = 8, .wrapped = "aaa bbb\nccc"},
      {.name = "a long word alone", .text = "a bbbbbbbbbb c", .columns = 5, .wrapped = "a\nbbbbbbbbbb\nc"},
      {.name = "own breaks kept", .text = "one\ntwo three\n", .columns = 20, .wrapped = "one\ntwo three\n"},
      {.name = "characters, not bytes",
       .text = "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9",
       .columns = 7,
       .wrapped = "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9"},
      {.name = "runs of spaces", .text = "aa   bb  ", .columns = 4, .wrapped = "aa\nbb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_message_text(c.text, c.columns), c.wrapped) << c.name;
  }
}

// A refusal before the window opens is one long sentence: wrapped, it keeps every word.
TEST(MessageWindowText, ALongRefusalKeepsItsWordsOnShortLines) {
  const std::string refusal =
      "The link /tmp/vantor/links/home belongs to another user of this computer, who can point it anywhere, "
      "so the launcher won't use it for the launcher's own files. Set VANTOR_LAUNCHER_HOME to a folder of "
      "your own and start the launcher again.";
  const std::string wrapped = wrap_message_text(refusal, 72);

  // Joining the lines with single spaces gives the refusal back only if every break took the place
  // of exactly one space.
  std::istringstream lines(wrapped);
  std::string line;
  std::string joined;
  int count = 0;
  while (std::getline(lines, line)) {
    // size() counts bytes; the refusal is plain ASCII, so bytes and columns agree here.
    EXPECT_LE(line.size(), 72U) << line;
    joined += (joined.empty() ? "" : " ") + line;
    ++count;
  }
  EXPECT_EQ(count, 4);
  EXPECT_EQ(joined, refusal);
}

}  // namespace message_window_test
}  // namespace vantor::ui
