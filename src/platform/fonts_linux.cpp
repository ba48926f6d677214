#include "platform/fonts.h"

namespace vantor::platform {

std::vector<std::string> monospace_font_files() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"};
}

std::vector<FontFile> fallback_font_files() {
  // DejaVu Sans and Symbola come with the build's font packages; the CJK faces with the
  // desktop's language packages, when the player has them.
  return {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
          {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
          {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
          {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
          {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0},
          // Emoji and other symbols beyond U+FFFF, in one colour.
          {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", 0}};
}

}  // namespace vantor::platform
