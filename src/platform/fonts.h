#pragma once

#include <string>
#include <vector>

namespace vantor::platform {

// The system's monospace font files, in the order the window tries them.
std::vector<std::string> monospace_font_files();

// A face in a font file: `index` picks one face of a collection (.ttc).
struct FontFile {
  std::string path;
  int index = 0;
};
// The system's faces for characters the window's own faces lack, in the order the window asks
// them: a wide sans serif face (Greek, Cyrillic, Armenian, Georgian, Hebrew, Arabic and many
// marks and symbols), then a CJK face, then a symbol face with emoji. Files that aren't there
// are skipped by the reader.
std::vector<FontFile> fallback_font_files();

}  // namespace vantor::platform
