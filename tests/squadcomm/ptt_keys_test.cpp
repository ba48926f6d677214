/*
 * Tests the push-to-talk key table: its row count and fixed row positions, name lookup through
 * find_ptt_key, and each row's label with its Windows and Linux codes. Lookup returns a pointer
 * into the table itself, trims blanks, folds only ASCII letter case, and returns nullptr for
 * anything not in the table. The Linux codes are compared against <linux/input-event-codes.h>.
 */
#include "squadcomm/ptt_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>
#include <string>

#include "base/ascii.h"

namespace squadcomm {
namespace ptt_keys_test {

TEST(PttKeyTable, EveryNameFindsItsOwnRowWhateverItsCase) {
  const auto table = ptt_key_table();
  // The positions below are fixed: letters at 0–25, digits 1 to 9 then 0 at 26–35, F1 at 36, and
  // escape as the last row.
  ASSERT_EQ(table.size(), 107u);
  std::set<std::string> folded;
  for (const PttKey& key : table) {
    SCOPED_TRACE(std::string(key.name));
    // Pointers are compared, so lookup must return the table's own row, not a copy.
    EXPECT_EQ(find_ptt_key(key.name), &key);
    EXPECT_EQ(find_ptt_key(vantor::ascii_lower(key.name)), &key);
    // Lower-cased names are unique, so folding case never makes two rows match the same text.
    EXPECT_TRUE(folded.insert(vantor::ascii_lower(key.name)).second);
  }
  EXPECT_EQ(table.front().name, "A");
  EXPECT_EQ(table[26].name, "1");
  EXPECT_EQ(table[35].name, "0");
  EXPECT_EQ(table[36].name, "F1");
  EXPECT_EQ(table[56].name, "LSHIFT");
  EXPECT_EQ(table[88].name, "KP0");
  EXPECT_EQ(table[103].name, "MOUSE3");
  EXPECT_EQ(&table.back(), &ptt_escape_key());
}

TEST(PttKeyTable, LooksUpTrimmedNamesFoldingOnlyAsciiLetters) {
  struct Case {
    const char* text;
    const char* found;  // nullptr: none
  } cases[] = {
      {"lshift", "LSHIFT"}, {"LShift", "LSHIFT"},    {"  LSHIFT\t", "LSHIFT"}, {"\u00A0F5\u3000", "F5"},
      {"L SHIFT", nullptr}, {"LEFT SHIFT", nullptr}, {"kp0", "KP0"},           {"NUM 0", nullptr},
      {"F20", "F20"},       {"F21", nullptr},        {"F0", nullptr},          {"MOUSE1", nullptr},
      {"MOUSE2", nullptr},  {"ENTER", nullptr},      {"BACKSPACE", nullptr},   {"esc", "ESC"},
      {"", nullptr},        {" ", nullptr},          {"\u0130", nullptr},      {"T\u0130LDE", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PttKey* key = find_ptt_key(c.text);
    if (c.found == nullptr) {
      EXPECT_EQ(key, nullptr);
    } else {
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->name, c.found);
    }
  }
  // The view runs on past an embedded NUL, and its full four bytes must match, so no row is found.
  EXPECT_EQ(find_ptt_key(std::string_view("ESC\0", 4)), nullptr);
}

TEST(PttKeyTable, CarriesThePublishedCodes) {
  struct Case {
    const char* name;
    const char* label;
    std::uint16_t windows_code;
    std::uint16_t linux_code;
  } cases[] = {
      {"LSHIFT", "LEFT SHIFT", 0xA0, KEY_LEFTSHIFT},
      {"RSHIFT", "RIGHT SHIFT", 0xA1, KEY_RIGHTSHIFT},
      {"LCTRL", "LEFT CTRL", 0xA2, KEY_LEFTCTRL},
      {"RCTRL", "RIGHT CTRL", 0xA3, KEY_RIGHTCTRL},
      {"LALT", "LEFT ALT", 0xA4, KEY_LEFTALT},
      {"RALT", "RIGHT ALT", 0xA5, KEY_RIGHTALT},
      {"CAPSLOCK", "CAPS LOCK", 0x14, KEY_CAPSLOCK},
      {"GRAVE", "`", 0xC0, KEY_GRAVE},
      {"EQUAL", "=", 0xBB, KEY_EQUAL},
      {"BACKSLASH", "\\", 0xDC, KEY_BACKSLASH},
      {"APOSTROPHE", "'", 0xDE, KEY_APOSTROPHE},
      {"F11", "F11", 0x7A, KEY_F11},
      {"F13", "F13", 0x7C, KEY_F13},
      {"F20", "F20", 0x83, KEY_F20},
      {"PAGEUP", "PAGE UP", 0x21, KEY_PAGEUP},
      {"PAUSE", "PAUSE", 0x13, KEY_PAUSE},
      {"SCROLLLOCK", "SCROLL LOCK", 0x91, KEY_SCROLLLOCK},
      {"KP0", "NUM 0", 0x60, KEY_KP0},
      {"KP1", "NUM 1", 0x61, KEY_KP1},
      {"KP7", "NUM 7", 0x67, KEY_KP7},
      {"KPPLUS", "NUM +", 0x6B, KEY_KPPLUS},
      {"KPMINUS", "NUM -", 0x6D, KEY_KPMINUS},
      {"KPMULTIPLY", "NUM *", 0x6A, KEY_KPASTERISK},
      {"KPDIVIDE", "NUM /", 0x6F, KEY_KPSLASH},
      {"KPDOT", "NUM .", 0x6E, KEY_KPDOT},
      {"MOUSE3", "MIDDLE MOUSE", 0x04, BTN_MIDDLE},
      {"MOUSE4", "MOUSE 4", 0x05, BTN_SIDE},
      {"MOUSE5", "MOUSE 5", 0x06, BTN_EXTRA},
      {"ESC", "ESC", 0x1B, KEY_ESC},
      {"A", "A", 'A', KEY_A},
      {"Q", "Q", 'Q', KEY_Q},
      {"M", "M", 'M', KEY_M},
      {"0", "0", '0', KEY_0},
      {"9", "9", '9', KEY_9},
      {"SLASH", "/", 0xBF, KEY_SLASH},
      {"PERIOD", ".", 0xBE, KEY_DOT},
      {"LBRACKET", "[", 0xDB, KEY_LEFTBRACE},
      {"DELETE", "DELETE", 0x2E, KEY_DELETE},
      {"DOWN", "DOWN", 0x28, KEY_DOWN},
      {"F12", "F12", 0x7B, KEY_F12},
  };
  // Letter and digit rows carry their own ASCII character as the Windows code, and names can
  // differ from the Linux constant, as with KPMULTIPLY and KEY_KPASTERISK.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PttKey* key = find_ptt_key(c.name);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->label, c.label);
    EXPECT_EQ(key->windows_code, c.windows_code);
    EXPECT_EQ(key->linux_code, c.linux_code);
  }
}

}  // namespace ptt_keys_test
}  // namespace squadcomm
