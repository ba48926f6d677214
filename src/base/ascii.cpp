/*
 * Folds and compares ASCII case without the locale, and replaces substrings; only A-Z change, and
 * every other byte compares exactly.
 */
#include "base/ascii.h"

#include <algorithm>
#include <string>

namespace vantor {

namespace {

constexpr char lower_ascii_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii_letter(c);
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower_ascii_letter(x) == lower_ascii_letter(y); });
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  // Checks the size first so that substr never starts before the text.
  return text.size() >= suffix.size() && equals_ascii_nocase(text.substr(text.size() - suffix.size()), suffix);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Each search resumes after the last match, so "aaa" with "aa" replaced by "b" gives "ba".
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace vantor
