/*
 * Turns a key pressed in the launcher window into the name of its row in the push-to-talk key
 * table, or nothing when the table has no such row. Letters, digits and function keys are checked
 * by shape and looked up under the window's own name. Other keys are first mapped through a fixed
 * table to the name the push-to-talk table uses. Each path ends in the table lookup, so the name
 * handed back is always the table row's own.
 */
#include "ui/voice/ptt_key_name.h"

#include <array>
#include <charconv>
#include <utility>

#include "squadcomm/ptt_keys.h"

namespace vantor::ui::voice {

namespace {

// Returns the row's stored name rather than the input, so the caller gets the table's spelling of
// the key.
std::optional<std::string_view> row_name(std::string_view name) {
  const squadcomm::PttKey* row = squadcomm::find_ptt_key(name);
  if (row == nullptr) return std::nullopt;
  return row->name;
}

// "F" and a decimal number below 21, one leading plus sign allowed.
bool is_function_key_name(std::string_view name) {
  // A lone "F" has no digits and is refused here, which also makes `digits.front()` below safe to
  // read.
  if (name.size() < 2 || name.front() != 'F') return false;
  std::string_view digits = name.substr(1);
  if (digits.front() == '+') digits.remove_prefix(1);
  // "F+" leaves nothing after the plus sign and is refused.
  if (digits.empty()) return false;
  unsigned value = 0;
  // The whole rest must parse: "F12" gives 12 and passes, while "F12a" stops early at `end` and
  // fails, as does "F21".
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc{} && end == digits.data() + digits.size() && value < 21;
}

// Window keys whose push-to-talk name differs from the window's own; a key missing here, and not a
// letter, digit or function key, has no push-to-talk name.
constexpr std::array<std::pair<Key, std::string_view>, 24> kNamedKeys{{
    {Key::ArrowDown, "DOWN"},
    {Key::ArrowLeft, "LEFT"},
    {Key::ArrowRight, "RIGHT"},
    {Key::ArrowUp, "UP"},
    {Key::Escape, "ESC"},
    {Key::Tab, "TAB"},
    {Key::Space, "SPACE"},
    {Key::Insert, "INSERT"},
    {Key::Delete, "DELETE"},
    {Key::Home, "HOME"},
    {Key::End, "END"},
    {Key::PageUp, "PAGEUP"},
    {Key::PageDown, "PAGEDOWN"},
    {Key::Comma, "COMMA"},
    {Key::Backslash, "BACKSLASH"},
    {Key::Slash, "SLASH"},
    {Key::LeftBracket, "LBRACKET"},
    {Key::RightBracket, "RBRACKET"},
    {Key::Backtick, "GRAVE"},
    {Key::Minus, "MINUS"},
    {Key::Period, "PERIOD"},
    {Key::Equals, "EQUAL"},
    {Key::Semicolon, "SEMICOLON"},
    {Key::Quote, "APOSTROPHE"},
}};

}  // namespace

std::optional<std::string_view> parse_ptt_key(Key key) {
  // The window names a digit key "Num7"; its display name is the digit alone.
  std::string_view name = key_name(key);
  // Only the four-character form is cut, so "Num7" becomes "7" and longer names keep their prefix.
  if (name.size() == 4 && name.starts_with("Num")) name.remove_prefix(3);
  if (name.size() == 1) {
    const char c = name.front();
    // Single characters other than ASCII letters and digits are refused before the lookup.
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return alnum ? row_name(name) : std::nullopt;
  }
  if (is_function_key_name(name)) return row_name(name);
  for (const auto& [named, ptt] : kNamedKeys) {
    if (named == key) return row_name(ptt);
  }
  return std::nullopt;
}

}  // namespace vantor::ui::voice
