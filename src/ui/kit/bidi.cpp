/*
 * Runs the bidirectional algorithm and Arabic shaping through FriBidi, and skips FriBidi for text
 * with no right-to-left character. analyse gives a paragraph its shaped characters, types and
 * levels. visual_order turns a line's slice of these into a drawing order. visual_utf8 chains the
 * two for each line of a UTF-8 text and writes the characters out in that order.
 */
#include "ui/kit/bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <numeric>

#include "base/utf8.h"

namespace vantor::ui::bidi {

namespace {

// Characters whose bidirectional type is right to left (R, AL) or that open a right-to-left
// embedding, override or isolate; below U+0590 there are none.
bool right_to_left(char32_t c) {
  if (c < 0x0590) {
    return false;
  }
  // These controls count as right to left without asking FriBidi.
  if (c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067 || c == 0x061C) {
    return true;
  }
  const FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
  // A right-to-left type that is not a letter, such as an Arabic number, does not count on its
  // own.
  return FRIBIDI_IS_RTL(type) && FRIBIDI_IS_LETTER(type);
}

}  // namespace

bool needs_bidi(std::u32string_view text) {
  for (char32_t c : text) {
    if (right_to_left(c)) {
      return true;
    }
  }
  return false;
}

Paragraph analyse(std::u32string_view text) {
  Paragraph p;
  p.shaped.assign(text);
  const std::size_t n = text.size();
  // Levels start at 0, so both early returns below leave the whole text left to right.
  p.levels.assign(n, 0);
  if (!needs_bidi(text)) {
    p.types.assign(n, FRIBIDI_TYPE_LTR);
    return p;
  }
  const auto len = static_cast<FriBidiStrIndex>(n);
  const auto* chars = reinterpret_cast<const FriBidiChar*>(p.shaped.data());
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  std::vector<FriBidiArabicProp> joining(n);
  fribidi_get_bidi_types(chars, len, types.data());
  fribidi_get_bracket_types(chars, len, types.data(), brackets.data());
  // FRIBIDI_PAR_ON lets the first strong letter choose the direction, and the call writes the
  // chosen direction back into direction.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()) == 0) {
    p.types.assign(n, FRIBIDI_TYPE_LTR);  // out of memory: drawn as stored
    return p;
  }
  // Joining needs the resolved levels. Shaping then rewrites p.shaped in place, and chars points
  // at p.shaped too, so shaping must come after every read of the characters.
  fribidi_get_joining_types(chars, len, joining.data());
  fribidi_join_arabic(types.data(), len, levels.data(), joining.data());
  fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAGS_ARABIC, levels.data(), len, joining.data(),
                reinterpret_cast<FriBidiChar*>(p.shaped.data()));
  p.rtl = FRIBIDI_IS_RTL(direction);
  p.types.assign(types.begin(), types.end());
  p.levels.assign(levels.begin(), levels.end());
  for (std::size_t i = 0; i < n; ++i) {
    // Embeddings, overrides, isolates and marks did their work in the levels; drawn, they
    // would show as boxes.
    if (FRIBIDI_IS_EXPLICIT_OR_BN(types[i]) || FRIBIDI_IS_ISOLATE(types[i]) || text[i] == 0x200E || text[i] == 0x200F ||
        text[i] == 0x061C) {
      p.shaped[i] = kEmpty;
    }
  }
  return p;
}

std::vector<std::size_t> visual_order(std::span<const std::uint32_t> types, std::span<std::uint8_t> levels, bool rtl) {
  std::vector<std::size_t> order(levels.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // When no level is right to left, the logical order is already the visual one.
  if (levels.empty() || std::ranges::all_of(levels, [](std::uint8_t l) { return l == 0; })) {
    return order;
  }
  const auto len = static_cast<FriBidiStrIndex>(levels.size());
  std::vector<FriBidiCharType> line_types(types.begin(), types.end());
  std::vector<FriBidiStrIndex> map(levels.size());
  // fribidi_reorder_line permutes the map it is given, so the map must start as the identity.
  std::iota(map.begin(), map.end(), FriBidiStrIndex{0});
  static_assert(sizeof(FriBidiLevel) == sizeof(std::uint8_t));
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, line_types.data(), len, 0, rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR,
                           reinterpret_cast<FriBidiLevel*>(levels.data()), nullptr, map.data()) == 0) {
    // If reordering fails, the line is drawn in logical order.
    return order;
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::size_t>(map[i]);
  }
  return order;
}

std::string visual_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The <= lets a text ending in a line break give a last empty line: "ab\n" writes "ab", then
  // "\n", and the empty line after it stops the loop.
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::u32string line;
    for (std::size_t i = pos; i < end;) {
      // Decoding from a view cut at end keeps a character from reading past the line; i moves on
      // inside decode_utf8.
      line.push_back(decode_utf8(text.substr(0, end), i));
    }
    if (!needs_bidi(line)) {
      // A line that stays left to right is copied as its original bytes.
      out.append(text.substr(pos, end - pos));
    } else {
      Paragraph p = analyse(line);
      for (std::size_t i : visual_order(p.types, p.levels, p.rtl)) {
        if (p.shaped[i] != kEmpty) {
          append_utf8(out, p.shaped[i]);
        }
      }
    }
    if (end == text.size()) {
      break;
    }
    out.push_back('\n');
    pos = end + 1;
  }
  return out;
}

}  // namespace vantor::ui::bidi
