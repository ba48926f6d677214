/*
 * Tests parse_ptt_key two ways: a table of sample keys with the name each should map to (or none),
 * then a sweep over every Key value checking that every key except Enter and Backspace gets some
 * name.
 */
#include "ui/voice/ptt_key_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vantor::ui::voice {
namespace ptt_key_name_test {

TEST(ParsePttKey, NamesEveryKeyThatHasARow) {
  struct Case {
    Key key;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {Key::A, "A"},
      {Key::Z, "Z"},
      {Key::Num7, "7"},
      {Key::Num0, "0"},
      {Key::F1, "F1"},
      {Key::F12, "F12"},
      {Key::F20, "F20"},
      {Key::Escape, "ESC"},
      {Key::ArrowDown, "DOWN"},
      {Key::PageUp, "PAGEUP"},
      {Key::Backtick, "GRAVE"},
      {Key::Equals, "EQUAL"},
      {Key::Quote, "APOSTROPHE"},
      {Key::LeftBracket, "LBRACKET"},
      {Key::Period, "PERIOD"},
      {Key::Space, "SPACE"},
      {Key::Enter, std::nullopt},
      {Key::Backspace, std::nullopt},
  };
  for (const Case& c : cases) {
    // Streaming key_name(c.key) into the failure message names the key that failed.
    EXPECT_EQ(parse_ptt_key(c.key), c.name) << key_name(c.key);
  }
}

TEST(ParsePttKey, EveryWindowKeyButEnterAndBackspaceHasAName) {
  // The sweep casts each integer below kKeyCount to a Key, so it reaches every enumerator only if
  // they run from 0 without gaps.
  for (int i = 0; i < kKeyCount; ++i) {
    const Key key = static_cast<Key>(i);
    if (key == Key::Enter || key == Key::Backspace) continue;
    EXPECT_TRUE(parse_ptt_key(key).has_value()) << key_name(key);
  }
}

}  // namespace ptt_key_name_test
}  // namespace vantor::ui::voice
