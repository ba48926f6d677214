#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/kit/geometry.h"
#include "ui/kit/palette.h"

namespace vantor::ui {

// The five font families the views address by index.
enum class Family : std::uint8_t { Light = 0, Regular = 1, Medium = 2, Semi = 3, Mono = 4 };
inline constexpr int kFamilyCount = 5;

// Where a text is placed relative to the point given to paint_text_at.
enum class HAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };
enum class VAlign : std::uint8_t { Top = 0, Centre = 1, Bottom = 2 };
struct Anchor {
  HAlign h = HAlign::Left;
  VAlign v = VAlign::Top;
};

// The fonts of one window: every (family, size) the pages use, baked into the toolkit's
// atlas. A size that was not baked is drawn from the nearest larger baked size, scaled.
class Fonts {
 public:
  struct Pick {
    ImFont* font = nullptr;
    float scale = 1.0f;  // requested size / baked size
  };
  Pick pick(Family family, float size) const;
  // Whether the mono family has a system monospace face (else it is the medium face).
  bool has_system_mono() const { return has_system_mono_; }

 private:
  friend struct FontsAccess;
  struct Baked {
    float size = 0;
    ImFont* font = nullptr;
  };
  std::vector<Baked> baked_[kFamilyCount];  // ascending sizes
  bool has_system_mono_ = false;
};

// Which of the font set install_fonts bakes at once.
enum class FontSet : std::uint8_t {
  Whole,
  // Only what the first frame of the PLAY page draws (its sizes, ASCII and the marks): a small
  // atlas that is quick to rasterise and upload. The whole set is built by the first refresh
  // after a frame was built (the shell draws it first), and fonts_waiting asks for that frame.
  // Until then another size is drawn scaled from the nearest baked one and another character
  // of the window's set as "�".
  FirstFrameFirst,
};
// Builds the font set into the context's atlas (replacing the toolkit's built-in font) and
// keeps it for the context; called once per window before the first frame.
void install_fonts(ImGuiIO& io, FontSet set = FontSet::Whole);
// A window's fonts built before its toolkit context exists, so that building them can go on
// beside the opening of the window. Made on any thread, while no other thread uses the toolkit
// (its allocations count into whichever context is current); installed on the window's thread.
class PreparedFonts {
 public:
  PreparedFonts();
  ~PreparedFonts();
  PreparedFonts(PreparedFonts&&) noexcept;
  PreparedFonts& operator=(PreparedFonts&&) noexcept;

 private:
  struct State;
  friend PreparedFonts prepare_fonts(FontSet set);
  friend void install_fonts(ImGuiIO& io, PreparedFonts prepared);
  std::unique_ptr<State> state_;
};
[[nodiscard]] PreparedFonts prepare_fonts(FontSet set);
// Installs fonts made by prepare_fonts into the current context, as install_fonts would.
void install_fonts(ImGuiIO& io, PreparedFonts prepared);
// Whether install_fonts has run for the current toolkit context.
bool fonts_installed();
// The fonts of the current toolkit context; install_fonts must have run for it.
const Fonts& current_fonts();

// Characters beyond the window's own set join the atlas when a text first holds them: from
// the embedded faces when they have them, else from the system's fallback faces (read once,
// after the first frame); a character no face holds draws as "�". The atlas can't grow while a
// frame is built, so a character met in one frame is drawn from the next on.
//
// Notes a character that the atlas lacks (layouts do so themselves; the text fields for
// what the player types).
void note_missing_character(unsigned c);
// Opens the system's fallback faces (a disk read) for the current context, once. Kept out of
// the way of the first frame: run after it, or by the first refresh that needs a face.
void open_fallback_fonts();
// The same read as a job for a worker thread, so that the window's thread touches no disk: the
// faces it reads join the current context at the next refresh (the next frame). A refresh that
// needs a face before the job is done reads them itself, and the job's faces are dropped. A job
// that does nothing once the faces are open or a job was handed out. The window's thread only
// (the job itself runs on any thread, and may outlive the window).
[[nodiscard]] std::function<void()> fallback_font_reader();
// Whether characters were met that the atlas may yet get, or the whole set is still to come:
// the shell runs another frame.
bool fonts_waiting();
// Between frames: builds the atlas again with the characters met, when a face holds any of
// them. True when it did (the font texture must be uploaded again).
bool refresh_fonts(ImGuiIO& io);
// Drops the font set kept for a context that is about to be destroyed.
void forget_fonts(ImGuiContext* context);

// The sizes baked for a family, ascending.
std::vector<float> baked_sizes(Family family);
// Every character the window's texts use: Latin-1 and the typographic marks, zero-ended
// ranges as the toolkit takes them.
const ImWchar* glyph_ranges();

// A monospace font file is used when it reads and holds 1,001 to 8,388,607 bytes.
bool acceptable_font_size(std::uintmax_t bytes);
std::optional<std::vector<unsigned char>> read_font_file(const std::string& path);

// One run of text in one format. A section without a colour takes the colour given when the
// galley is painted.
struct TextSection {
  std::string text;
  float size = 14;
  Family family = Family::Regular;
  std::optional<Colour> colour;
  float letter_spacing = 0;
};

struct LayoutOptions {
  std::optional<float> wrap_width;  // none: rows break only at line breaks
  std::optional<float> line_height;
  int max_rows = 0;  // 0: no limit; otherwise the last row ends with "…" when text is left
  bool break_anywhere = false;
  bool with_places = false;  // keep where each character went (Galley::places)
};

// A measured layout: glyph quads relative to its top-left corner, immutable once made.
struct Galley {
  struct Quad {
    ImVec2 p0, p1;  // corners, relative to the galley's origin
    ImVec2 uv0, uv1;
    std::optional<Colour> colour;
  };
  struct Row {
    float top = 0;
    float height = 0;
    float width = 0;
    // The row's bytes in the sections' texts taken one after the other: a row ended by a line
    // break ends before it, a wrapped row where the next one begins. A logical range even when
    // the row is drawn in visual order.
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  // Where a character of the text went, for carets and selections: they work on the text in
  // its logical order while the rows show right-to-left runs in visual order.
  struct Place {
    int section = 0;
    std::size_t byte = 0;  // where the character starts in its section's text
    int row = 0;
    float x0 = 0;  // its left and right edges on the row
    float x1 = 0;
    bool rtl = false;  // in a right-to-left run: the caret before it stands at its right edge
  };
  std::vector<Quad> quads;
  std::vector<Row> rows;
  std::vector<Place> places;  // in logical order; only when the layout was asked for them
  ImVec2 size{0, 0};
  bool elided = false;
};

Galley layout_sections(const Fonts& fonts, const std::vector<TextSection>& sections, const LayoutOptions& options);
// The top of the caret that stands before the character at `byte` of a section (or after
// the text's last character when `byte` is the end of the text), on a galley laid out with
// its places. Nothing when the galley has no place there.
std::optional<ImVec2> caret_position(const Galley& galley, int section, std::size_t byte);
Galley layout_text(const Fonts& fonts, std::string_view text, float size, Family family, Colour colour,
                   float letter_spacing, bool wrap, float wrap_width, std::optional<float> line_height);
Galley layout_text_elided(const Fonts& fonts, std::string_view text, float size, Family family, Colour colour,
                          float letter_spacing, float max_width);
// A text wrapped at `wrap_width` in at most `max_rows` rows. One that needs more loses
// characters from its middle, where a "…" stands for them, so that its start and its end stay:
// a sentence keeps its verb and its last words when a long folder name in it can't be shown whole.
Galley layout_text_middle_elided(const Fonts& fonts, std::string_view text, float size, Family family, Colour colour,
                                 float wrap_width, float line_height, int max_rows);

// Where the window paints: a draw list and the window's fonts.
struct Painter {
  ImDrawList* list = nullptr;
  const Fonts* fonts = nullptr;
};
// The painter of the current toolkit window.
Painter window_painter();

// Paints a galley with its top-left corner at pos; sections without a colour take
// `fallback`. Every colour passes through the style alpha.
void paint_galley(const Painter& painter, ImVec2 pos, const Galley& galley, Colour fallback = 0);
Rect paint_text_at(const Painter& painter, float x, float y, Anchor anchor, std::string_view text, float size,
                   Family family, Colour colour, float letter_spacing);
// Section labels: upper case, semi 11, letter spacing 2.
Rect paint_caption(const Painter& painter, float x, float y, std::string_view text, Colour colour);
// The mark of a list item, the middle dot "·" at the size of the item's text, painted at `pos`
// with the line height the item's text is laid out with: it stands on the item's first row
// where the letter's dot would, on the middle of the x-height. Painted as a round dot of its
// own, large enough to show its colour whole on every renderer (the letter's own dot is a
// pixel or two across, drawn at a fraction of its colour).
void paint_bullet(const Painter& painter, ImVec2 pos, float size, Colour colour, float line_height);
// Paints at x = 300; parts laid out without a colour of their own are red.
void paint_error_text(const Painter& painter, float y, const Galley& galley);

// Full Unicode upper case (so "straße" becomes "STRASSE").
std::string to_upper(std::string_view text);

}  // namespace vantor::ui
