#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Right-to-left text: the bidirectional algorithm and Arabic joining (GNU FriBidi) for the
// kit's text drawing. Text is kept and edited in logical order; only what is drawn is put in
// visual order, line by line, after the lines are broken.
namespace vantor::ui::bidi {

// One paragraph (no line breaks) as it is drawn, still in logical order: Arabic letters in
// their joined presentation forms, brackets mirrored inside right-to-left runs. A character a
// ligature took in (the second letter of lam-alef) and the invisible bidirectional controls
// become U+FEFF, which takes no room.
struct Paragraph {
  std::u32string shaped;
  std::vector<std::uint32_t> types;  // the bidirectional type of each character
  std::vector<std::uint8_t> levels;  // its embedding level: odd is right to left
  bool rtl = false;                  // the paragraph's own direction (from its first strong letter)
};

// Whether the text holds a character that can make anything run right to left; when it
// doesn't, every level is 0 and nothing is reordered or joined.
bool needs_bidi(std::u32string_view text);
// The paragraph as it is drawn. A text without right-to-left characters comes back unchanged
// at level 0 without asking FriBidi.
Paragraph analyse(std::u32string_view text);
// The visual order of one line: the indices of `levels` (and the line's characters) from left
// to right. `levels` is the line's slice of its paragraph's levels; white space at its end is
// set to the paragraph's level, as the algorithm asks.
std::vector<std::size_t> visual_order(std::span<const std::uint32_t> types, std::span<std::uint8_t> levels, bool rtl);
// The character that marks a place a ligature or a control left empty.
inline constexpr char32_t kEmpty = 0xFEFF;

// A whole text as one line in visual order with Arabic joined, line by line, in UTF-8:
// for text the toolkit draws itself.
std::string visual_utf8(std::string_view text);

}  // namespace vantor::ui::bidi
