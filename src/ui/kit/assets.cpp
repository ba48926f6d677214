/*
 * Each VANTOR_ASSET use declares the start and end symbols of one file the build links in. It also
 * defines the accessor of that name, which returns the bytes between the two symbols as a span.
 */
#include "ui/kit/assets.h"

#define VANTOR_ASSET(name)                                    \
  extern "C" const unsigned char vantor_asset_##name[];       \
  extern "C" const unsigned char vantor_asset_##name##_end[]; \
  std::span<const unsigned char> name() {                     \
    return {vantor_asset_##name, vantor_asset_##name##_end};  \
  }

namespace vantor::ui::assets {

VANTOR_ASSET(font_light)
VANTOR_ASSET(font_regular)
VANTOR_ASSET(font_medium)
VANTOR_ASSET(font_semi)
VANTOR_ASSET(font_replacement)
VANTOR_ASSET(window_icon)
VANTOR_ASSET(tray_icon)
VANTOR_ASSET(theme)

}  // namespace vantor::ui::assets

#undef VANTOR_ASSET
