/*
 * Decodes UTF-8 strictly, one code point per call to decode_utf8, and builds the counting,
 * checking, repairing and trimming walks on that one decoder so they all agree on where a
 * malformed sequence ends. The two stepping functions only skip continuation bytes and don't
 * validate anything.
 */
#include "base/utf8.h"

#include <algorithm>
#include <string>

namespace vantor {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Steps one byte, then over any continuation bytes that follow it, so from a lead byte it lands on
// the next lead byte or the end.
std::size_t next_code_point(std::string_view text, std::size_t at) {
  if (at >= text.size()) {
    return text.size();
  }
  ++at;
  while (at < text.size() && is_utf8_continuation(text[at])) {
    ++at;
  }
  return at;
}

std::size_t previous_code_point(std::string_view text, std::size_t at) {
  // An offset past the end is clamped, so the last code point's start is returned.
  at = std::min(at, text.size());
  if (at == 0) {
    return 0;
  }
  --at;
  while (at > 0 && is_utf8_continuation(text[at])) {
    --at;
  }
  return at;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  // Each decode counts as one, so a malformed sequence such as a lone 0xE2 counts as one
  // character.
  for (std::size_t pos = 0; pos < text.size(); ++count) (void)decode_utf8(text, pos);
  return count;
}

// Callers must keep pos below text.size(): the first byte is read without a bounds check.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Lead byte: the sequence length and the allowed range of the second byte (which rules out
  // overlong forms, surrogates and values above U+10FFFF).
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    // These bounds stop a sequence at its second byte: ED A0 80 would be U+D800, a surrogate, and
    // is rejected there, as are E0 80..9F (overlong) and F4 90 and above (beyond U+10FFFF).
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    // C0, C1, F5 to FF and a stray continuation byte each use up exactly one byte.
    ++pos;
    return kReplacement;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < length; ++k) {
    if (i >= text.size()) {
      pos = i;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    // pos is left on the offending byte so that the next call starts there: E2 41 gives U+FFFD,
    // then 'A'.
    if (b < low || b > high) {
      pos = i;
      return kReplacement;
    }
    // Only the second byte has a narrowed range; every later one is 80 to BF.
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  pos = i;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // A genuine EF BF BD also decodes to U+FFFD, so the bytes are compared to tell it from a
    // replacement.
    if (decode_utf8(text, pos) == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    // Valid sequences are copied byte for byte; only replacements are re-encoded.
    if (c == 0xFFFD) {
      append_utf8(out, c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(decode_utf8(text, next))) break;
    begin = next;
  }
  // Walk forward remembering where the last non-space character ended: decoding backwards
  // through malformed bytes is not worth its complexity here.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const char32_t c = decode_utf8(text, pos);
    // end marks the end of the last non-space character, so trailing spaces fall outside; an
    // all-space text gives begin == size and an empty result.
    if (!is_unicode_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vantor
