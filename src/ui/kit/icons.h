#pragma once

#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"

// The window's icons: stroked outlines written as SVG-style path texts in a 24 x 24 box.
namespace vantor::ui::icons {

inline constexpr std::string_view ICON_PLAY = "M8 5l11 7-11 7z";
inline constexpr std::string_view ICON_TROPHY =
    "M8 4h8v6a4 4 0 0 1-8 0zM8 6H5v1a3 3 0 0 0 3 3M16 6h3v1a3 3 0 0 1-3 3M12 14v4M8.5 20h7M10 18h4";
inline constexpr std::string_view ICON_MIC = "M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0zM5 11a7 7 0 0 0 14 0M12 18v3M8 21h8";
inline constexpr std::string_view ICON_MIC_OFF =
    "M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0zM5 11a7 7 0 0 0 14 0M12 18v3M8 21h8M4 4l16 16";
inline constexpr std::string_view ICON_HEADPHONES_OFF = "M4 16v-4a8 8 0 0 1 16 0v4M4 15h3v5H4zM17 15h3v5h-3zM4 4l16 16";
inline constexpr std::string_view ICON_DOCUMENT = "M6 3h9l4 4v14H6zM9 12h7M9 16h7M9 8h3";
inline constexpr std::string_view ICON_LIST = "M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01";
inline constexpr std::string_view ICON_BUG =
    "M9 9h6v8a3 3 0 0 1-6 0zM12 9V6M9 6l-2-2M15 6l2-2M5 13h4M15 13h4M5 18l4-1M19 18l-4-1";
inline constexpr std::string_view ICON_GEAR =
    "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 "
    "18.4l2.1-2.1M16.3 7.7l2.1-2.1";
inline constexpr std::string_view ICON_USER = "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21c1-4 4-6 8-6s7 2 8 6";
inline constexpr std::string_view ICON_SHIELD = "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6zM8.5 12l2.5 2.5 4.5-5";
inline constexpr std::string_view ICON_CHECK = "M5 12l5 5 9-10";
inline constexpr std::string_view ICON_WARNING = "M12 4l9 16H3zM12 10v4M12 17h.01";
inline constexpr std::string_view ICON_FOLDER = "M3 7h6l2 2h10v10H3z";
inline constexpr std::string_view ICON_SPEAKER = "M4 9h4l5-4v14l-5-4H4zM16 9.5a3.5 3.5 0 0 1 0 5M18.5 7a7 7 0 0 1 0 10";
inline constexpr std::string_view ICON_SPEAKER_OFF = "M4 9h4l5-4v14l-5-4H4zM16 9.5l5 5M21 9.5l-5 5";
inline constexpr std::string_view ICON_MINIMIZE = "M6 12h12";
inline constexpr std::string_view ICON_CLOSE = "M7 7l10 10M17 7L7 17";

inline constexpr std::string_view kAll[] = {
    ICON_PLAY,    ICON_TROPHY, ICON_MIC,     ICON_MIC_OFF,     ICON_HEADPHONES_OFF, ICON_DOCUMENT,
    ICON_LIST,    ICON_BUG,    ICON_GEAR,    ICON_USER,        ICON_SHIELD,         ICON_CHECK,
    ICON_WARNING, ICON_FOLDER, ICON_SPEAKER, ICON_SPEAKER_OFF, ICON_MINIMIZE,       ICON_CLOSE,
};

// One finished piece of an outline, in icon units.
struct Subpath {
  std::vector<ImVec2> points;
  bool closed = false;
};

// The numbers of one command's argument text: "5-3.5" gives 5 and -3.5, ".5.5" gives 0.5 and
// 0.5; a lone "-" or "." counts as 0.
std::vector<float> parse_numbers(std::string_view text);
// The outline of a path text, curves and arcs flattened into polylines.
std::vector<Subpath> parse_path(std::string_view path);

// Strokes the icon into the rectangle: the 24-unit box is scaled by the rectangle's width.
// A stroke width of zero or less draws nothing.
void draw_icon(ImDrawList* list, const Rect& rect, std::string_view path, Colour colour, float stroke_width);

}  // namespace vantor::ui::icons
