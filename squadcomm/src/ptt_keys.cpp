/*
 * Defines the fixed table of keys that push-to-talk can be bound to, and looks keys up in it by
 * name. Each entry has a setting name, a display label, and a Windows code and a Linux code for
 * the same key. Lookups scan the table in order, so the first entry whose name matches is the one
 * returned.
 */
#include "squadcomm/ptt_keys.h"

#include <array>

#include "base/ascii.h"
#include "base/utf8.h"

namespace squadcomm {
namespace {

// Windows codes are the virtual-key codes; Linux codes are the input-event codes of the same
// keys, for letters, digits and punctuation at their places on a US keyboard.
constexpr std::array<PttKey, 107> kKeys = {{
    {"A", "A", 0x41, 30},
    {"B", "B", 0x42, 48},
    {"C", "C", 0x43, 46},
    {"D", "D", 0x44, 32},
    {"E", "E", 0x45, 18},
    {"F", "F", 0x46, 33},
    {"G", "G", 0x47, 34},
    {"H", "H", 0x48, 35},
    {"I", "I", 0x49, 23},
    {"J", "J", 0x4A, 36},
    {"K", "K", 0x4B, 37},
    {"L", "L", 0x4C, 38},
    {"M", "M", 0x4D, 50},
    {"N", "N", 0x4E, 49},
    {"O", "O", 0x4F, 24},
    {"P", "P", 0x50, 25},
    {"Q", "Q", 0x51, 16},
    {"R", "R", 0x52, 19},
    {"S", "S", 0x53, 31},
    {"T", "T", 0x54, 20},
    {"U", "U", 0x55, 22},
    {"V", "V", 0x56, 47},
    {"W", "W", 0x57, 17},
    {"X", "X", 0x58, 45},
    {"Y", "Y", 0x59, 21},
    {"Z", "Z", 0x5A, 44},
    {"1", "1", 0x31, 2},
    {"2", "2", 0x32, 3},
    {"3", "3", 0x33, 4},
    {"4", "4", 0x34, 5},
    {"5", "5", 0x35, 6},
    {"6", "6", 0x36, 7},
    {"7", "7", 0x37, 8},
    {"8", "8", 0x38, 9},
    {"9", "9", 0x39, 10},
    {"0", "0", 0x30, 11},
    {"F1", "F1", 0x70, 59},
    {"F2", "F2", 0x71, 60},
    {"F3", "F3", 0x72, 61},
    {"F4", "F4", 0x73, 62},
    {"F5", "F5", 0x74, 63},
    {"F6", "F6", 0x75, 64},
    {"F7", "F7", 0x76, 65},
    {"F8", "F8", 0x77, 66},
    {"F9", "F9", 0x78, 67},
    {"F10", "F10", 0x79, 68},
    {"F11", "F11", 0x7A, 87},
    {"F12", "F12", 0x7B, 88},
    {"F13", "F13", 0x7C, 183},
    {"F14", "F14", 0x7D, 184},
    {"F15", "F15", 0x7E, 185},
    {"F16", "F16", 0x7F, 186},
    {"F17", "F17", 0x80, 187},
    {"F18", "F18", 0x81, 188},
    {"F19", "F19", 0x82, 189},
    {"F20", "F20", 0x83, 190},
    {"LSHIFT", "LEFT SHIFT", 0xA0, 42},
    {"RSHIFT", "RIGHT SHIFT", 0xA1, 54},
    {"LCTRL", "LEFT CTRL", 0xA2, 29},
    {"RCTRL", "RIGHT CTRL", 0xA3, 97},
    {"LALT", "LEFT ALT", 0xA4, 56},
    {"RALT", "RIGHT ALT", 0xA5, 100},
    {"CAPSLOCK", "CAPS LOCK", 0x14, 58},
    {"TAB", "TAB", 0x09, 15},
    {"SPACE", "SPACE", 0x20, 57},
    {"GRAVE", "`", 0xC0, 41},
    {"MINUS", "-", 0xBD, 12},
    {"EQUAL", "=", 0xBB, 13},
    {"LBRACKET", "[", 0xDB, 26},
    {"RBRACKET", "]", 0xDD, 27},
    {"BACKSLASH", "\\", 0xDC, 43},
    {"SEMICOLON", ";", 0xBA, 39},
    {"APOSTROPHE", "'", 0xDE, 40},
    {"COMMA", ",", 0xBC, 51},
    {"PERIOD", ".", 0xBE, 52},
    {"SLASH", "/", 0xBF, 53},
    {"INSERT", "INSERT", 0x2D, 110},
    {"DELETE", "DELETE", 0x2E, 111},
    {"HOME", "HOME", 0x24, 102},
    {"END", "END", 0x23, 107},
    {"PAGEUP", "PAGE UP", 0x21, 104},
    {"PAGEDOWN", "PAGE DOWN", 0x22, 109},
    {"UP", "UP", 0x26, 103},
    {"DOWN", "DOWN", 0x28, 108},
    {"LEFT", "LEFT", 0x25, 105},
    {"RIGHT", "RIGHT", 0x27, 106},
    {"PAUSE", "PAUSE", 0x13, 119},
    {"SCROLLLOCK", "SCROLL LOCK", 0x91, 70},
    {"KP0", "NUM 0", 0x60, 82},
    {"KP1", "NUM 1", 0x61, 79},
    {"KP2", "NUM 2", 0x62, 80},
    {"KP3", "NUM 3", 0x63, 81},
    {"KP4", "NUM 4", 0x64, 75},
    {"KP5", "NUM 5", 0x65, 76},
    {"KP6", "NUM 6", 0x66, 77},
    {"KP7", "NUM 7", 0x67, 71},
    {"KP8", "NUM 8", 0x68, 72},
    {"KP9", "NUM 9", 0x69, 73},
    {"KPPLUS", "NUM +", 0x6B, 78},
    {"KPMINUS", "NUM -", 0x6D, 74},
    {"KPMULTIPLY", "NUM *", 0x6A, 55},
    {"KPDIVIDE", "NUM /", 0x6F, 98},
    {"KPDOT", "NUM .", 0x6E, 83},
    {"MOUSE3", "MIDDLE MOUSE", 0x04, 274},
    {"MOUSE4", "MOUSE 4", 0x05, 275},
    {"MOUSE5", "MOUSE 5", 0x06, 276},
    {"ESC", "ESC", 0x1B, 1},
}};

}  // namespace

// The span views static constexpr storage, so it and any pointer taken from it stay valid for the
// whole run of the program.
std::span<const PttKey> ptt_key_table() {
  return kKeys;
}

const PttKey* find_ptt_key(std::string_view name) {
  // Unicode whitespace around a name read from settings or typed by the user is removed, so " f5 "
  // finds the same entry as "F5".
  name = vantor::trim_unicode_space(name);
  // A name that is empty or all whitespace matches no key.
  if (name.empty()) return nullptr;
  for (const PttKey& key : kKeys) {
    // The length check skips most entries cheaply before the ASCII case-insensitive comparison, so
    // "lshift" matches LSHIFT but "LSHIFT2" matches nothing.
    if (key.name.size() == name.size() && vantor::equals_ascii_nocase(key.name, name)) return &key;
  }
  // An unknown name gives null rather than a default key.
  return nullptr;
}

// Depends on ESC being the last entry of the table; a key appended after it would silently become
// the escape key.
const PttKey& ptt_escape_key() {
  return kKeys.back();
}

}  // namespace squadcomm
