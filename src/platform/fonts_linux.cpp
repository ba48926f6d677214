#include "platform/fonts.h"

namespace vantor::platform {

std::vector<std::string> monospace_font_files() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"};
}

}  // namespace vantor::platform
