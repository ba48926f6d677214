#include "ui/kit/text.h"

#include <stb_truetype.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/guarded.h"
#include "base/utf8.h"
#include "imgui_internal.h"
#include "platform/disk.h"
#include "platform/fonts.h"
#include "platform/mapped_file.h"
#include "ui/kit/assets.h"
#include "ui/kit/bidi.h"

namespace vantor::ui {

// The font builder's way in to the baked fonts.
struct FontsAccess {
  static auto& baked(Fonts& fonts, int family) { return fonts.baked_[family]; }
  static bool& system_mono(Fonts& fonts) { return fonts.has_system_mono_; }
};

namespace {

// Every size the pages lay text out in, per family. Sizes in between are drawn from the
// next larger one, scaled down.
const std::vector<float> kSizes[kFamilyCount] = {
    {14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 40},    // light
    {10, 11, 12, 13, 14, 15, 16, 18, 20},            // regular
    {10, 11, 12, 13, 14, 15, 16, 18, 20, 24},        // medium
    {8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 24},  // semi
    {11, 12, 13, 14, 15, 16, 18, 20, 24},            // mono
};

// The marks every set carries beside its letters, as pairs of first and last.
constexpr std::array<ImWchar, 14> kMarks = {
    0x2013, 0x2014,  // – —
    0x2018, 0x201D,  // ‘ ’ “ ”
    0x2022, 0x2022,  // •
    0x2026, 0x2026,  // …
    0x2039, 0x203A,  // ‹ ›
    0x2190, 0x2193,  // ← ↑ → ↓
    0x2212, 0x2212,  // −
};
// The toolkit's range list: the letters from the space to `last_letter`, the marks, and the end.
constexpr std::array<ImWchar, kMarks.size() + 3> letters_and_marks(ImWchar last_letter) {
  std::array<ImWchar, kMarks.size() + 3> ranges{};
  ranges[0] = 0x0020;
  ranges[1] = last_letter;
  std::copy(kMarks.begin(), kMarks.end(), ranges.begin() + 2);
  return ranges;  // ends in 0
}
constexpr auto kRanges = letters_and_marks(0x00FF);  // Latin-1
// What the first frame of the PLAY page and the shell around it draw: the sizes each family
// is laid out in there (every family needs one: a size not baked is drawn from the nearest
// larger one, scaled) and printable ASCII with the marks. Only this is baked before the first
// frame; the whole set follows once it is shown. Other pages, and other characters, look
// slightly off for that frame or two at most, and a character of the whole set is never lost.
const std::vector<float> kFirstFrameSizes[kFamilyCount] = {
    {20, 32, 40},                  // light
    {12, 13, 14, 15},              // regular
    {13},                          // medium
    {10, 11, 12, 14, 15, 16, 24},  // semi
    {14},                          // mono
};
constexpr auto kFirstFrameRanges = letters_and_marks(0x007E);  // ASCII
// The replacement character has a font of its own: in every font's glyph index it would
// stretch the index to U+FFFD, 65,534 entries per font.
constexpr ImWchar kReplacementRange[] = {0xFFFD, 0xFFFD, 0};
constexpr float kReplacementSize = 40;
constexpr unsigned kEllipsis = 0x2026;
constexpr unsigned kReplacement = 0xFFFD;
constexpr unsigned kLastCodePoint = 0x10FFFF;
constexpr unsigned kLastIndexed = 0xFFFF;  // the toolkit's glyph index ends here
// A list item's mark, as fractions of its text's size: the letter "·" itself is a pixel or
// two across at the sizes lists use, too little for its colour to show, so the mark is a dot
// of its own, about as wide as a stroke of a heavy letter is tall.
constexpr float kBulletRadius = 0.16f;
constexpr float kBulletInset = 0.25f;
constexpr std::uintmax_t kMinFontBytes = 1001;
constexpr std::uintmax_t kMaxFontBytes = 8'388'607;
constexpr std::uintmax_t kMaxFallbackBytes = 64ull << 20;
constexpr std::size_t kReadWholeBytes = 4u << 20;
// Characters are added in groups of 32 neighbours when one of them is first met (more of the
// script usually follows, and each addition builds the atlas again); CJK characters
// (thousands of them) one at a time. Whole Unicode blocks would cost several MiB of atlas per
// script met.
constexpr unsigned kGroup = 32;

// A TrueType face the atlas reads from: its bytes, which outlive the atlas, and what
// stb_truetype needs to say which characters it holds.
struct Face {
  std::vector<unsigned char> owned;            // a system monospace face, read whole
  std::optional<platform::MappedFile> mapped;  // a fallback face: only the pages read take memory
  std::span<const unsigned char> data;
  int index = 0;  // within a collection (.ttc)
  stbtt_fontinfo info{};
  bool usable = false;
  // Letter heights as fractions of the size the atlas bakes at (which is the face's ascent
  // to descent), 0 when the face lacks the letter: "x" and "H", and the ideograph "国" with
  // how far below the baseline its box reaches.
  float x_height = 0;
  float cap_height = 0;
  float ideograph_height = 0;
  float ideograph_drop = 0;

  bool holds(unsigned c) const { return usable && stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0; }
};

void open_face(Face& face) {
  const int offset = stbtt_GetFontOffsetForIndex(face.data.data(), face.index);
  face.usable = offset >= 0 && stbtt_InitFont(&face.info, face.data.data(), offset) != 0;
  if (!face.usable) {
    return;
  }
  const float unit = stbtt_ScaleForPixelHeight(&face.info, 1.0f);
  const auto box = [&](unsigned c, float& height, float* drop) {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    if (face.holds(c) && stbtt_GetCodepointBox(&face.info, static_cast<int>(c), &x0, &y0, &x1, &y1) != 0) {
      height = static_cast<float>(drop != nullptr ? y1 - y0 : y1) * unit;
      if (drop != nullptr) {
        *drop = static_cast<float>(-y0) * unit;
      }
    }
  };
  box('x', face.x_height, nullptr);
  box('H', face.cap_height, nullptr);
  box(0x56FD, face.ideograph_height, &face.ideograph_drop);
}

// Letters the fallback faces give are sized against the family's own face: CJK characters
// (no x-height of their own) so that an ideograph stands as tall as a capital, everything else
// so that x-height and cap height match as closely as one size allows.
bool ideographic(unsigned c) {
  return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

struct FallbackSize {
  float scale = 1;  // fallback size / family size
  float lift = 0;   // glyph offset down, as a fraction of the family size (negative: up)
};

FallbackSize alphabetic_size(const Face& family, const Face& fallback) {
  float sum = 0;
  int count = 0;
  if (family.x_height > 0 && fallback.x_height > 0) {
    sum += family.x_height / fallback.x_height;
    ++count;
  }
  if (family.cap_height > 0 && fallback.cap_height > 0) {
    sum += family.cap_height / fallback.cap_height;
    ++count;
  }
  return {count > 0 ? sum / static_cast<float>(count) : 1.0f, 0};
}

FallbackSize ideographic_size(const Face& family, const Face& fallback) {
  if (family.cap_height <= 0 || fallback.ideograph_height <= 0) {
    return alphabetic_size(family, fallback);
  }
  // The ideograph's box then runs from the baseline to the cap height, as a capital does.
  const float scale = family.cap_height / fallback.ideograph_height;
  return {scale, -fallback.ideograph_drop * scale};
}

FallbackSize fallback_size(unsigned c, const Face& family, const Face& fallback) {
  return ideographic(c) ? ideographic_size(family, fallback) : alphabetic_size(family, fallback);
}

struct ContextFonts {
  ImGuiContext* context = nullptr;
  std::unique_ptr<Fonts> fonts;
  // In family order (light, regular, medium, semi), then the system monospace face if any;
  // `fallbacks` after them, in the order they are asked.
  std::vector<std::unique_ptr<Face>> faces;
  std::vector<std::unique_ptr<Face>> fallbacks;
  bool fallbacks_open = false;  // `fallbacks` holds the system's faces (or none could be read)
  // The faces a worker reads for the context (fallback_font_reader), until they join it.
  std::shared_ptr<Guarded<std::optional<std::vector<std::unique_ptr<Face>>>>> delivery;
  std::set<unsigned> extra;     // characters beyond kRanges in the atlas (or asked for)
  std::set<unsigned> wanted;    // met since the last build and not in the atlas
  std::set<unsigned> hopeless;  // no face holds them: they stay "�"
  // Characters beyond U+FFFF (emoji, historic scripts), which the toolkit's 16-bit glyph index
  // can't hold: each is drawn into the atlas as a rectangle of its own, one glyph per font.
  std::set<unsigned> astral;
  std::map<std::pair<const ImFont*, unsigned>, ImFontGlyph> astral_glyphs;
  std::vector<ImWchar> base_ranges;
  std::vector<ImWchar> alphabetic_ranges;       // of `extra`, sized by x-height and cap height
  std::vector<ImWchar> ideographic_ranges;      // of `extra`, sized by the ideograph
  std::vector<ImFontGlyph> replacement_glyphs;  // one per font, its "�" scaled to the font
  // The atlas holds the first frame's set only; the whole set is built by the first refresh
  // after a frame was drawn.
  bool whole_pending = false;
};
// Touched only by the window's thread.
std::vector<ContextFonts>& registry() {
  static std::vector<ContextFonts> entries;
  return entries;
}
ContextFonts* current_entry() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  for (auto& entry : registry()) {
    if (entry.context == context) {
      return &entry;
    }
  }
  return nullptr;
}

ImFontConfig font_config(const char* name, float size, bool merge) {
  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 1;
  config.PixelSnapH = false;
  config.MergeMode = merge;
  std::snprintf(config.Name, sizeof config.Name, "%s %.1f", name, size);
  return config;
}

ImFont* add_face(ImFontAtlas& atlas, const Face& face, const char* name, float size, bool merge, const ImWchar* ranges,
                 float lift = 0) {
  ImFontConfig config = font_config(name, size, merge);
  config.FontNo = face.index;
  config.GlyphOffset.y = lift;
  // Handed over as owned so that the atlas doesn't copy it, and marked as not owned right after
  // so that the atlas never frees it: one copy of each face serves every size. The atlas
  // only reads through the pointer.
  config.FontDataOwnedByAtlas = true;
  void* bytes = const_cast<unsigned char*>(face.data.data());
  ImFont* font = atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(face.data.size()), size, &config, ranges);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

bool in_window_set(unsigned c) {
  for (const ImWchar* r = kRanges.data(); r[0] != 0; r += 2) {
    if (c >= r[0] && c <= r[1]) {
      return true;
    }
  }
  return false;
}

// Zero-ended ranges of the given characters, runs of neighbours joined.
std::vector<ImWchar> ranges_of(const std::set<unsigned>& chars, const ImWchar* before) {
  std::vector<ImWchar> ranges;
  for (const ImWchar* r = before; r != nullptr && r[0] != 0; ++r) {
    ranges.push_back(*r);
  }
  for (auto it = chars.begin(); it != chars.end();) {
    const unsigned first = *it;
    unsigned last = first;
    for (++it; it != chars.end() && *it == last + 1; ++it) {
      last = *it;
    }
    ranges.push_back(static_cast<ImWchar>(first));
    ranges.push_back(static_cast<ImWchar>(last));
  }
  ranges.push_back(0);
  return ranges;
}

// Decodes one character; a broken sequence becomes U+FFFD.
unsigned next_char(const char*& it, const char* end) {
  // ICU's decoder: the toolkit's own stops at U+FFFF, as its characters do.
  std::int32_t i = 0;
  UChar32 c = 0;
  // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's own decoding macro
  U8_NEXT(it, i, static_cast<std::int32_t>(end - it), c);
  it += i;
  if (c <= 0 || static_cast<unsigned>(c) > kLastCodePoint) {
    return kReplacement;
  }
  return static_cast<unsigned>(c);
}

// Every font draws a character it lacks as the replacement font's "�", scaled to its size,
// in the toolkit's own text edits as in our layouts.
void use_replacement_glyph(ContextFonts& entry, ImFont* replacement) {
  const ImFontGlyph* source = replacement->FindGlyphNoFallback(static_cast<ImWchar>(kReplacement));
  entry.replacement_glyphs.clear();
  if (source == nullptr) {
    return;
  }
  std::size_t count = 0;
  for (int family = 0; family < kFamilyCount; ++family) {
    count += FontsAccess::baked(*entry.fonts, family).size();
  }
  entry.replacement_glyphs.reserve(count);  // the fonts point into it: it must not move
  for (int family = 0; family < kFamilyCount; ++family) {
    for (const auto& baked : FontsAccess::baked(*entry.fonts, family)) {
      ImFont* font = baked.font;
      const float k = font->FontSize / replacement->FontSize;
      ImFontGlyph glyph = *source;
      glyph.X0 *= k;
      glyph.X1 *= k;
      glyph.Y0 *= k;
      glyph.Y1 *= k;
      glyph.AdvanceX *= k;
      entry.replacement_glyphs.push_back(glyph);
      const ImFontGlyph* chosen = &entry.replacement_glyphs.back();
      font->FallbackGlyph = chosen;
      font->FallbackChar = static_cast<ImWchar>(kReplacement);
      font->FallbackAdvanceX = chosen->AdvanceX;
      for (int c = 0; c < font->IndexLookup.Size; ++c) {
        if (font->IndexLookup[c] == static_cast<ImWchar>(-1)) {
          font->IndexAdvanceX[c] = chosen->AdvanceX;
        }
      }
    }
  }
}

// The face a family's letters come from: mono is the system's monospace face when there is
// one, else the medium face.
const Face& own_face(const ContextFonts& entry, int family) {
  const bool system_mono = family == 4 && FontsAccess::system_mono(*entry.fonts);
  return *entry.faces[static_cast<std::size_t>(family < 4 ? family : system_mono ? 4 : 2)];
}

const Face* face_holding(const ContextFonts& entry, unsigned c) {
  for (const auto* list : {&entry.faces, &entry.fallbacks}) {
    for (const auto& face : *list) {
      if (face->holds(c)) {
        return face.get();
      }
    }
  }
  return nullptr;
}

// A character beyond U+FFFF at one baked size: the rectangle kept for it in the atlas.
struct AstralRect {
  const ImFont* font = nullptr;
  unsigned c = 0;
  const Face* face = nullptr;
  float scale = 1;
  float lift = 0;  // pixels down, as for a fallback face's other letters
  int x0 = 0;
  int y0 = 0;
  int rect = -1;
};

// Before the atlas is built: a rectangle for each character beyond U+FFFF at every baked size,
// measured in the first face that holds it, at the scale the toolkit gives a merged face; a
// fallback face's character is sized against the family's face as its other letters are.
std::vector<AstralRect> reserve_astral_glyphs(const ContextFonts& entry, ImFontAtlas& atlas) {
  std::vector<AstralRect> rects;
  for (unsigned c : entry.astral) {
    const Face* face = face_holding(entry, c);
    if (face == nullptr) {
      continue;
    }
    const bool fallback = std::ranges::any_of(entry.fallbacks, [&](const auto& f) { return f.get() == face; });
    for (int family = 0; family < kFamilyCount; ++family) {
      const FallbackSize fit = fallback ? fallback_size(c, own_face(entry, family), *face) : FallbackSize{};
      for (const auto& baked : FontsAccess::baked(*entry.fonts, family)) {
        AstralRect r{baked.font, c, face, stbtt_ScaleForPixelHeight(&face->info, baked.size * fit.scale),
                     baked.size * fit.lift};
        int x1 = 0;
        int y1 = 0;
        stbtt_GetCodepointBitmapBox(&face->info, static_cast<int>(c), r.scale, r.scale, &r.x0, &r.y0, &x1, &y1);
        if (x1 > r.x0 && y1 > r.y0) {
          r.rect = atlas.AddCustomRectRegular(x1 - r.x0, y1 - r.y0);
        }
        rects.push_back(r);
      }
    }
  }
  return rects;
}

// After the atlas is built: draws each such character into its rectangle and keeps its glyph.
void draw_astral_glyphs(ContextFonts& entry, ImFontAtlas& atlas, const std::vector<AstralRect>& rects) {
  entry.astral_glyphs.clear();
  for (const AstralRect& r : rects) {
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&r.face->info, static_cast<int>(r.c), &advance, &bearing);
    ImFontGlyph glyph{};
    glyph.Codepoint = r.c;
    glyph.AdvanceX = std::round(static_cast<float>(advance) * r.scale);
    if (r.rect >= 0 && atlas.TexPixelsAlpha8 != nullptr) {
      const ImFontAtlasCustomRect& box = *atlas.GetCustomRectByIndex(r.rect);
      stbtt_MakeCodepointBitmap(&r.face->info, atlas.TexPixelsAlpha8 + box.Y * atlas.TexWidth + box.X, box.Width,
                                box.Height, atlas.TexWidth, r.scale, r.scale, static_cast<int>(r.c));
      const float baseline = std::round(r.font->Ascent);
      glyph.Visible = 1;
      glyph.X0 = static_cast<float>(r.x0);
      glyph.Y0 = baseline + r.lift + static_cast<float>(r.y0);
      glyph.X1 = glyph.X0 + box.Width;
      glyph.Y1 = glyph.Y0 + box.Height;
      glyph.U0 = box.X * atlas.TexUvScale.x;
      glyph.V0 = box.Y * atlas.TexUvScale.y;
      glyph.U1 = (box.X + box.Width) * atlas.TexUvScale.x;
      glyph.V1 = (box.Y + box.Height) * atlas.TexUvScale.y;
    }
    entry.astral_glyphs[{r.font, r.c}] = glyph;
  }
}

// Builds every (family, size) of the window into the atlas: the family's face for the
// window's characters and those met since, the fallback faces for what it lacks. While the
// whole set is pending, only the first frame's sizes and characters.
void build_atlas(ContextFonts& entry, ImFontAtlas& atlas) {
  Fonts& fonts = *entry.fonts;
  atlas.Clear();
  // As tall as the glyphs need: rounded up to a power of two the window's atlas is nearly half
  // empty rows, which the renderer's texture would hold at four bytes a pixel.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  entry.base_ranges = ranges_of(entry.extra, entry.whole_pending ? kFirstFrameRanges.data() : kRanges.data());
  std::set<unsigned> alphabetic;
  std::set<unsigned> ideograms;
  for (unsigned c : entry.extra) {
    (ideographic(c) ? ideograms : alphabetic).insert(c);
  }
  entry.alphabetic_ranges = ranges_of(alphabetic, nullptr);
  entry.ideographic_ranges = ranges_of(ideograms, nullptr);
  const ImWchar* base = entry.base_ranges.data();
  const char* names[kFamilyCount] = {"light", "regular", "medium", "semi", "mono"};
  for (int family = 0; family < kFamilyCount; ++family) {
    FontsAccess::baked(fonts, family).clear();
    const Face& own = own_face(entry, family);
    for (float size : (entry.whole_pending ? kFirstFrameSizes : kSizes)[family]) {
      ImFont* font = nullptr;
      if (family < 4) {
        font = add_face(atlas, *entry.faces[static_cast<std::size_t>(family)], names[family], size, false, base);
      } else if (FontsAccess::system_mono(fonts)) {
        // mono = [system monospace, medium]: the medium face fills what the system font lacks.
        font = add_face(atlas, *entry.faces[4], names[family], size, false, base);
        add_face(atlas, *entry.faces[2], names[family], size, true, base);
      } else {
        font = add_face(atlas, *entry.faces[2], names[family], size, false, base);
      }
      for (const auto& fallback : entry.fallbacks) {
        if (!alphabetic.empty()) {
          const FallbackSize fit = alphabetic_size(own, *fallback);
          add_face(atlas, *fallback, names[family], size * fit.scale, true, entry.alphabetic_ranges.data(),
                   size * fit.lift);
        }
        if (!ideograms.empty()) {
          const FallbackSize fit = ideographic_size(own, *fallback);
          add_face(atlas, *fallback, names[family], size * fit.scale, true, entry.ideographic_ranges.data(),
                   size * fit.lift);
        }
      }
      FontsAccess::baked(fonts, family).push_back({size, font});
    }
  }
  Face replacement_face;
  replacement_face.data = assets::font_replacement();
  ImFont* replacement = add_face(atlas, replacement_face, "replacement", kReplacementSize, false, kReplacementRange);
  const std::vector<AstralRect> astral = reserve_astral_glyphs(entry, atlas);
  atlas.Build();
  draw_astral_glyphs(entry, atlas, astral);
  use_replacement_glyph(entry, replacement);
}

void build_atlas(ContextFonts& entry, ImGuiIO& io) {
  build_atlas(entry, *io.Fonts);
  io.FontDefault = entry.fonts->pick(Family::Regular, 14).font;
}

}  // namespace

Fonts::Pick Fonts::pick(Family family, float size) const {
  const auto& list = baked_[static_cast<int>(family)];
  assert(!list.empty());
  const Baked* chosen = &list.back();
  for (const Baked& b : list) {
    if (b.size >= size - 0.01f) {
      chosen = &b;
      break;
    }
  }
  return {chosen->font, size / chosen->size};
}

std::vector<float> baked_sizes(Family family) {
  return kSizes[static_cast<int>(family)];
}
const ImWchar* glyph_ranges() {
  return kRanges.data();
}

bool acceptable_font_size(std::uintmax_t bytes) {
  return bytes >= kMinFontBytes && bytes <= kMaxFontBytes;
}

std::optional<std::vector<unsigned char>> read_font_file(const std::string& path) {
  const auto bytes = platform::read_whole_file(path, kMaxFontBytes);
  if (!bytes || !acceptable_font_size(bytes->size())) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

namespace {

// The system's fallback faces, read from disk; any thread. Their glyphs join the atlas only
// when met. A small face is read whole, so that meeting a new script costs the frame no disk
// read; a large one (a CJK face runs to tens of MB, of which a name needs a few pages) stays
// mapped, its pages read when first needed.
std::vector<std::unique_ptr<Face>> read_fallbacks() {
  std::vector<std::unique_ptr<Face>> faces;
  for (const platform::FontFile& file : platform::fallback_font_files()) {
    auto mapped = platform::MappedFile::open(file.path, kMaxFallbackBytes);
    if (!mapped || mapped->bytes().size() < kMinFontBytes) {
      continue;
    }
    auto face = std::make_unique<Face>();
    if (mapped->bytes().size() <= kReadWholeBytes) {
      face->owned.assign(mapped->bytes().begin(), mapped->bytes().end());
      face->data = face->owned;
    } else {
      face->mapped = std::move(*mapped);
      face->data = face->mapped->bytes();
    }
    face->index = file.index;
    open_face(*face);
    if (face->usable) {
      faces.push_back(std::move(face));
    }
  }
  return faces;
}

// Takes the faces a worker has read, when it has; never waits for the worker.
void take_delivered_fallbacks(ContextFonts& entry) {
  if (!entry.delivery || entry.fallbacks_open) {
    return;
  }
  auto slot = entry.delivery->try_lock();
  if (!slot || !**slot) {
    return;
  }
  entry.fallbacks = std::move(***slot);
  entry.fallbacks_open = true;
  slot.reset();
  entry.delivery.reset();
}

// The system's fallback faces, opened once: from a worker's read (fallback_font_reader), after
// the first frame (open_fallback_fonts), or by the first refresh that needs them, whichever
// comes first. A refresh that needs them before the worker is done reads them itself.
void open_fallbacks(ContextFonts& entry) {
  take_delivered_fallbacks(entry);
  if (std::exchange(entry.fallbacks_open, true)) {
    return;
  }
  entry.delivery.reset();  // what the worker still reads is dropped with its slot
  entry.fallbacks = read_fallbacks();
}

}  // namespace

namespace {

// The window's own faces (the embedded ones, and the system's monospace face when there is one),
// opened; no atlas built yet.
ContextFonts open_own_faces(FontSet set) {
  ContextFonts entry{.fonts = std::make_unique<Fonts>(), .whole_pending = set == FontSet::FirstFrameFirst};
  for (std::span<const unsigned char> data :
       {assets::font_light(), assets::font_regular(), assets::font_medium(), assets::font_semi()}) {
    auto face = std::make_unique<Face>();
    face->data = data;
    open_face(*face);
    entry.faces.push_back(std::move(face));
  }
  for (const std::string& path : platform::monospace_font_files()) {
    if (auto data = read_font_file(path)) {
      auto face = std::make_unique<Face>();
      face->owned = std::move(*data);
      face->data = face->owned;
      open_face(*face);
      if (face->usable) {
        entry.faces.push_back(std::move(face));
        FontsAccess::system_mono(*entry.fonts) = true;
        break;
      }
    }
  }
  return entry;
}

}  // namespace

struct PreparedFonts::State {
  ContextFonts entry;
  ImFontAtlas* atlas = nullptr;  // made with the toolkit's allocator, as a context's own is

  ~State() {
    if (atlas != nullptr) {
      IM_DELETE(atlas);
    }
  }
};

PreparedFonts::PreparedFonts() = default;
PreparedFonts::~PreparedFonts() = default;
PreparedFonts::PreparedFonts(PreparedFonts&&) noexcept = default;
PreparedFonts& PreparedFonts::operator=(PreparedFonts&&) noexcept = default;

PreparedFonts prepare_fonts(FontSet set) {
  PreparedFonts prepared;
  prepared.state_ = std::make_unique<PreparedFonts::State>();
  prepared.state_->entry = open_own_faces(set);
  prepared.state_->atlas = IM_NEW(ImFontAtlas)();
  build_atlas(prepared.state_->entry, *prepared.state_->atlas);
  return prepared;
}

void install_fonts(ImGuiIO& io, PreparedFonts prepared) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  forget_fonts(context);
  assert(prepared.state_ != nullptr);
  ContextFonts entry = std::move(prepared.state_->entry);
  entry.context = context;
  if (context->FontAtlasOwnedByContext) {
    // The context frees its atlas with itself: the prepared one takes the place of its own.
    IM_DELETE(io.Fonts);
    io.Fonts = std::exchange(prepared.state_->atlas, nullptr);
    io.FontDefault = entry.fonts->pick(Family::Regular, 14).font;
  } else {
    build_atlas(entry, io);  // an atlas the context shares with others is built in place
  }
  registry().push_back(std::move(entry));
}

void install_fonts(ImGuiIO& io, FontSet set) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  forget_fonts(context);
  ContextFonts entry = open_own_faces(set);
  entry.context = context;
  build_atlas(entry, io);
  registry().push_back(std::move(entry));
}

void note_missing_character(unsigned c) {
  ContextFonts* entry = current_entry();
  if (entry == nullptr || c == kReplacement || c < 0x20 || entry->extra.contains(c) || entry->astral.contains(c) ||
      entry->hopeless.contains(c) || (entry->whole_pending && in_window_set(c))) {
    return;  // the whole set brings the window's own characters
  }
  entry->wanted.insert(c);
}

void open_fallback_fonts() {
  if (ContextFonts* entry = current_entry()) {
    open_fallbacks(*entry);
  }
}

std::function<void()> fallback_font_reader() {
  ContextFonts* entry = current_entry();
  if (entry == nullptr || entry->fallbacks_open || entry->delivery) {
    return [] {};
  }
  entry->delivery = std::make_shared<Guarded<std::optional<std::vector<std::unique_ptr<Face>>>>>();
  return [delivery = entry->delivery] {
    std::vector<std::unique_ptr<Face>> faces = read_fallbacks();
    *delivery->lock() = std::move(faces);
  };
}

bool fonts_waiting() {
  const ContextFonts* entry = current_entry();
  return entry != nullptr && (!entry->wanted.empty() || entry->whole_pending);
}

bool refresh_fonts(ImGuiIO& io) {
  ContextFonts* entry = current_entry();
  if (entry == nullptr) {
    return false;
  }
  take_delivered_fallbacks(*entry);
  // The whole set waits for the first frame to be drawn: a frame was built when the toolkit
  // counts one, and the shell draws each frame it builds before it asks for the next.
  const bool whole = entry->whole_pending && ImGui::GetFrameCount() > 0;
  if (entry->wanted.empty() && !whole) {
    return false;
  }
  if (whole) {
    entry->whole_pending = false;
  }
  if (entry->wanted.empty()) {
    build_atlas(*entry, io);
    return true;
  }
  open_fallbacks(*entry);
  bool added = whole;
  for (unsigned c : std::exchange(entry->wanted, {})) {
    const auto holds = [c](const std::unique_ptr<Face>& face) { return face->holds(c); };
    const auto holder = std::ranges::find_if(entry->faces, holds);
    const Face* face = holder != entry->faces.end() ? holder->get() : nullptr;
    if (face == nullptr) {
      const auto fallback = std::ranges::find_if(entry->fallbacks, holds);
      face = fallback != entry->fallbacks.end() ? fallback->get() : nullptr;
    }
    if (face == nullptr) {
      entry->hopeless.insert(c);
      continue;
    }
    if (c > kLastIndexed) {
      added |= entry->astral.insert(c).second;
      continue;
    }
    if (!ideographic(c)) {
      // The character's group, as far as some face holds it.
      const unsigned first = c & ~(kGroup - 1);
      for (unsigned b = first; b < first + kGroup; ++b) {
        if (!in_window_set(b) && b >= 0x20 &&
            (std::ranges::any_of(entry->faces, [b](const auto& f) { return f->holds(b); }) ||
             std::ranges::any_of(entry->fallbacks, [b](const auto& f) { return f->holds(b); }))) {
          added |= entry->extra.insert(b).second;
        }
      }
    }
    added |= entry->extra.insert(c).second;
  }
  if (!added) {
    return false;
  }
  build_atlas(*entry, io);
  return true;
}

bool fonts_installed() {
  return current_entry() != nullptr;
}

const Fonts& current_fonts() {
  const ContextFonts* entry = current_entry();
  assert(entry != nullptr && "install_fonts has not run for this context");
  if (entry == nullptr) {
    std::abort();
  }
  return *entry->fonts;
}

void forget_fonts(ImGuiContext* context) {
  std::erase_if(registry(), [&](const ContextFonts& e) { return e.context == context; });
}

namespace {

// The glyph of a character beyond U+FFFF in a font, or the font's "�" while the atlas lacks it.
const ImFontGlyph* astral_glyph(const ImFont* font, unsigned c) {
  const ContextFonts* entry = current_entry();
  if (entry != nullptr) {
    const auto it = entry->astral_glyphs.find({font, c});
    if (it != entry->astral_glyphs.end()) {
      return &it->second;
    }
  }
  return font->FallbackGlyph;
}

struct LaidChar {
  unsigned c = 0;
  int section = 0;
  const ImFontGlyph* glyph = nullptr;
  float scale = 1;
  float font_height = 0;
  float advance = 0;     // glyph advance plus letter spacing
  std::size_t byte = 0;  // where the character starts in the sections' texts, one after the other
  std::uint32_t bidi_type = 0;
  std::uint8_t level = 0;  // embedding level: odd runs right to left
  bool ellipsis = false;   // the mark that ends an elided row
};

struct PendingRow {
  std::vector<LaidChar> chars;  // in logical order until the row is placed
  float empty_height = 0;       // height of a row without characters
  bool rtl = false;             // its paragraph runs right to left
  // The row's bytes in the sections' texts, in logical order whatever order it is drawn in.
  std::size_t begin = 0;
  std::size_t end = 0;
};

float row_width(const std::vector<LaidChar>& chars) {
  float w = 0;
  for (const auto& ch : chars) {
    w += ch.advance;
  }
  return w;
}

// Trailing spaces of a wrapped row take no room.
float visible_width(const std::vector<LaidChar>& chars) {
  std::size_t n = chars.size();
  while (n > 0 && chars[n - 1].c == ' ') {
    --n;
  }
  float w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    w += chars[i].advance;
  }
  return w;
}

LaidChar lay_char(const Fonts& fonts, const TextSection& section, int index, unsigned c) {
  Fonts::Pick pick = fonts.pick(section.family, section.size);
  LaidChar ch;
  ch.c = c;
  ch.section = index;
  ch.scale = pick.scale;
  ch.font_height = pick.font->FontSize * pick.scale;
  ch.glyph = c > kLastIndexed ? astral_glyph(pick.font, c) : pick.font->FindGlyph(static_cast<ImWchar>(c));
  if (ch.glyph == pick.font->FallbackGlyph && c != kReplacement) {
    note_missing_character(c);  // drawn as "�" until the atlas holds it
  }
  float advance = ch.glyph ? ch.glyph->AdvanceX : pick.font->FallbackAdvanceX;
  ch.advance = advance * pick.scale + section.letter_spacing;
  return ch;
}

}  // namespace

namespace {

// The characters of a text in logical order, one paragraph per line of the text, each with
// the section it comes from.
struct SourceParagraph {
  std::u32string chars;
  std::vector<int> sections;
  std::vector<std::size_t> bytes;  // where each character starts in the sections' texts
  int break_section = 0;           // the section whose line break began it
  std::size_t begin = 0;           // its bytes in the sections' texts, up to its line break
  std::size_t end = 0;
};

// Where each section's text starts in the sections' texts taken one after the other.
std::vector<std::size_t> section_starts(const std::vector<TextSection>& sections) {
  std::vector<std::size_t> starts;
  std::size_t base = 0;
  for (const TextSection& section : sections) {
    starts.push_back(base);
    base += section.text.size();
  }
  return starts;
}

std::vector<SourceParagraph> paragraphs_of(const std::vector<TextSection>& sections) {
  std::vector<SourceParagraph> paragraphs(1);
  std::size_t base = 0;  // where the section's text starts in the sections' texts
  for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
    const std::string& text = sections[static_cast<std::size_t>(s)].text;
    const char* it = text.data();
    const char* end = it + text.size();
    while (it < end) {
      const std::size_t byte = base + static_cast<std::size_t>(it - text.data());
      const unsigned c = next_char(it, end);
      if (c == '\r') {
        continue;
      }
      if (c == '\n') {
        paragraphs.back().end = byte;
        SourceParagraph& next = paragraphs.emplace_back();
        next.break_section = s;
        next.begin = byte + 1;
        continue;
      }
      paragraphs.back().chars.push_back(static_cast<char32_t>(c));
      paragraphs.back().sections.push_back(s);
      paragraphs.back().bytes.push_back(byte);
    }
    base += text.size();
  }
  paragraphs.back().end = base;
  return paragraphs;
}

// Puts a row's characters in visual order. Lines are broken in logical order first, so a
// wrapped right-to-left paragraph reads from its first row down. An ellipsis that ends the row
// stays at its visual end.
void to_visual_order(PendingRow& row) {
  if (std::ranges::none_of(row.chars, [](const LaidChar& ch) { return ch.level != 0; })) {
    return;
  }
  std::vector<LaidChar> chars = std::move(row.chars);
  std::optional<LaidChar> mark;
  if (!chars.empty() && chars.back().ellipsis) {
    mark = chars.back();
    chars.pop_back();
  }
  std::vector<std::uint32_t> types;
  std::vector<std::uint8_t> levels;
  for (const LaidChar& ch : chars) {
    types.push_back(ch.bidi_type);
    levels.push_back(ch.level);
  }
  row.chars.clear();
  if (mark && row.rtl) {
    row.chars.push_back(*mark);
  }
  for (std::size_t i : bidi::visual_order(types, levels, row.rtl)) {
    row.chars.push_back(chars[i]);
  }
  if (mark && !row.rtl) {
    row.chars.push_back(*mark);
  }
}

// Whether the word that overflows a row, begun at `word` in `row` and going on at the
// paragraph's character `next`, stays on that row and is broken at its end, rather than carried
// whole to the next row: so does a folder's path or an address (a word holding a '/' or a '\')
// longer than half a row, unless the row holds three quarters of its width before it. Carried, it
// would leave a row of a few words above it ("The game was moved to"); a path reads as well
// broken anywhere, where a word of a sentence would not.
bool starts_where_it_stands(const Fonts& fonts, const std::vector<TextSection>& sections, const SourceParagraph& source,
                            const bidi::Paragraph& paragraph, const std::vector<LaidChar>& row, std::size_t word,
                            std::size_t next, float wrap) {
  const float before = visible_width({row.begin(), row.begin() + static_cast<std::ptrdiff_t>(word)});
  if (before >= wrap * 0.75f) return false;
  const auto path_mark = [](unsigned c) { return c == '/' || c == '\\'; };
  bool path = std::ranges::any_of(row.begin() + static_cast<std::ptrdiff_t>(word), row.end(),
                                  [&](const LaidChar& ch) { return path_mark(ch.c); });
  float width = row_width({row.begin() + static_cast<std::ptrdiff_t>(word), row.end()});
  // The last character's letter spacing takes no room at a row's end.
  float spacing = word < row.size() ? sections[static_cast<std::size_t>(row.back().section)].letter_spacing : 0;
  const float long_word = wrap * 0.5f;
  for (std::size_t j = next; j < paragraph.shaped.size() && (width - spacing <= long_word || !path); ++j) {
    const unsigned c = paragraph.shaped[j];
    if (c == ' ') break;
    if (c == bidi::kEmpty) continue;
    path = path || path_mark(c);
    const int s = source.sections[j];
    const TextSection& section = sections[static_cast<std::size_t>(s)];
    width += lay_char(fonts, section, s, c).advance;
    spacing = section.letter_spacing;
  }
  return path && width - spacing > long_word;
}

}  // namespace

Galley layout_sections(const Fonts& fonts, const std::vector<TextSection>& sections, const LayoutOptions& options) {
  std::vector<PendingRow> rows;
  const float wrap = options.wrap_width.value_or(INFINITY);
  float x = 0;
  std::size_t break_at = 0;  // index in the current row where a wrapped row may continue; 0 = none

  for (const SourceParagraph& source : paragraphs_of(sections)) {
    rows.emplace_back().begin = source.begin;
    if (!sections.empty()) {
      const TextSection& section = sections[static_cast<std::size_t>(source.break_section)];
      Fonts::Pick pick = fonts.pick(section.family, section.size);
      rows.back().empty_height = pick.font->FontSize * pick.scale;
    }
    x = 0;
    break_at = 0;
    const bidi::Paragraph paragraph = bidi::analyse(source.chars);
    rows.back().rtl = paragraph.rtl;
    for (std::size_t i = 0; i < paragraph.shaped.size(); ++i) {
      const unsigned c = paragraph.shaped[i];
      if (c == bidi::kEmpty) {
        continue;
      }
      const int s = source.sections[i];
      const TextSection& section = sections[static_cast<std::size_t>(s)];
      LaidChar ch = lay_char(fonts, section, s, c);
      ch.byte = source.bytes[i];
      ch.bidi_type = paragraph.types[i];
      ch.level = paragraph.levels[i];
      auto& row = rows.back().chars;
      if (!row.empty() && c != ' ' && x + ch.advance - section.letter_spacing > wrap) {
        std::vector<LaidChar> carried;
        if (!options.break_anywhere && break_at > 0 &&
            !starts_where_it_stands(fonts, sections, source, paragraph, row, break_at, i, wrap)) {
          carried.assign(row.begin() + static_cast<std::ptrdiff_t>(break_at), row.end());
          row.resize(break_at);
        }
        const std::size_t next_begin = carried.empty() ? ch.byte : carried.front().byte;
        rows.back().end = next_begin;
        rows.emplace_back();
        rows.back().empty_height = ch.font_height;
        rows.back().rtl = paragraph.rtl;
        rows.back().begin = next_begin;
        rows.back().chars = std::move(carried);
        x = row_width(rows.back().chars);
        break_at = 0;
      }
      rows.back().chars.push_back(ch);
      x += ch.advance;
      if (c == ' ') {
        break_at = rows.back().chars.size();
      }
    }
    rows.back().end = source.end;
  }

  Galley galley;
  if (options.max_rows > 0 && static_cast<int>(rows.size()) > options.max_rows) {
    rows.resize(static_cast<std::size_t>(options.max_rows));
    galley.elided = true;
    auto& last = rows.back().chars;
    int section = last.empty() ? (sections.empty() ? 0 : static_cast<int>(sections.size()) - 1) : last.back().section;
    if (!sections.empty()) {
      LaidChar mark = lay_char(fonts, sections[static_cast<std::size_t>(section)], section, kEllipsis);
      mark.ellipsis = true;
      while (!last.empty() &&
             row_width(last) + mark.advance - sections[static_cast<std::size_t>(section)].letter_spacing > wrap) {
        last.pop_back();
      }
      last.push_back(mark);
    }
  }

  // Places name a character by its section and its offset in that section's text.
  const std::vector<std::size_t> starts = section_starts(sections);
  const auto place = [&](const LaidChar& ch, int row, float x0, float x1, bool rtl) {
    galley.places.push_back({ch.section, ch.byte - starts[static_cast<std::size_t>(ch.section)], row, x0, x1, rtl});
  };
  float top = 0;
  for (PendingRow& pending : rows) {
    float natural = pending.empty_height;
    if (!pending.chars.empty()) {
      natural = 0;
      for (const auto& ch : pending.chars) {
        natural = std::max(natural, ch.font_height);
      }
    }
    const float height = options.line_height.value_or(natural);
    float width = options.wrap_width ? visible_width(pending.chars) : row_width(pending.chars);
    const int row_index = static_cast<int>(galley.rows.size());
    if (options.wrap_width) {
      // The spaces a row was broken after take no room, on whichever side they end up.
      while (!pending.chars.empty() && pending.chars.back().c == ' ') {
        if (options.with_places) {
          const float edge = pending.rtl ? 0 : width;
          place(pending.chars.back(), row_index, edge, edge, pending.rtl);
        }
        pending.chars.pop_back();
      }
    }
    to_visual_order(pending);
    float pen = 0;
    for (const LaidChar& ch : pending.chars) {
      if (options.with_places && !ch.ellipsis) {
        place(ch, row_index, pen, pen + ch.advance, (ch.level & 1) != 0);
      }
      if (ch.glyph && ch.glyph->Visible && ch.c != ' ') {
        // Glyphs sit on the bottom of their row, so mixed sizes share a baseline region.
        float y = top + height - ch.font_height;
        const ImFontGlyph& g = *ch.glyph;
        const auto& section = sections[static_cast<std::size_t>(ch.section)];
        galley.quads.push_back({{pen + g.X0 * ch.scale, y + g.Y0 * ch.scale},
                                {pen + g.X1 * ch.scale, y + g.Y1 * ch.scale},
                                {g.U0, g.V0},
                                {g.U1, g.V1},
                                section.colour});
      }
      pen += ch.advance;
    }
    galley.rows.push_back({top, height, width, pending.begin, pending.end});
    galley.size.x = std::max(galley.size.x, width);
    top += height;
  }
  galley.size.y = top;
  std::ranges::sort(galley.places, [](const Galley::Place& a, const Galley::Place& b) {
    return std::tie(a.section, a.byte) < std::tie(b.section, b.byte);
  });
  return galley;
}

std::optional<ImVec2> caret_position(const Galley& galley, int section, std::size_t byte) {
  const auto at = std::ranges::find_if(galley.places,
                                       [&](const Galley::Place& p) { return p.section == section && p.byte == byte; });
  const auto top = [&](const Galley::Place& p) { return galley.rows[static_cast<std::size_t>(p.row)].top; };
  if (at != galley.places.end()) {
    return ImVec2{at->rtl ? at->x1 : at->x0, top(*at)};
  }
  if (galley.places.empty()) {
    return std::nullopt;
  }
  // After the last character: on its far side in its direction.
  const Galley::Place& last = galley.places.back();
  if (section > last.section || (section == last.section && byte > last.byte)) {
    return ImVec2{last.rtl ? last.x0 : last.x1, top(last)};
  }
  return std::nullopt;
}

Galley layout_text(const Fonts& fonts, std::string_view text, float size, Family family, Colour colour,
                   float letter_spacing, bool wrap, float wrap_width, std::optional<float> line_height) {
  LayoutOptions options;
  if (wrap) {
    options.wrap_width = wrap_width;
  }
  options.line_height = line_height;
  return layout_sections(fonts, {{std::string(text), size, family, colour, letter_spacing}}, options);
}

Galley layout_text_elided(const Fonts& fonts, std::string_view text, float size, Family family, Colour colour,
                          float letter_spacing, float max_width) {
  LayoutOptions options;
  options.wrap_width = max_width;
  options.max_rows = 1;
  options.break_anywhere = true;
  return layout_sections(fonts, {{std::string(text), size, family, colour, letter_spacing}}, options);
}

Galley layout_text_middle_elided(const Fonts& fonts, std::string_view text, float size, Family family, Colour colour,
                                 float wrap_width, float line_height, int max_rows) {
  const auto lay = [&](std::string_view t) {
    return layout_text(fonts, t, size, family, colour, 0, true, wrap_width, line_height);
  };
  Galley whole = lay(text);
  if (max_rows <= 0 || whole.rows.size() <= static_cast<std::size_t>(max_rows)) return whole;
  std::vector<std::size_t> starts;  // where each character begins, and the text's end
  for (std::size_t i = 0; i < text.size(); i = next_code_point(text, i)) starts.push_back(i);
  const std::size_t count = starts.size();
  starts.push_back(text.size());
  // The text with `cut` characters around its middle replaced by "…".
  const auto without = [&](std::size_t cut) {
    const std::size_t first = (count - cut) / 2;
    std::string shorter(text.substr(0, starts[first]));
    shorter += "\xE2\x80\xA6";
    shorter += text.substr(starts[first + cut]);
    return shorter;
  };
  // The fewest characters to leave out; fewer characters never take more rows.
  std::size_t low = 1;
  std::size_t high = count;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (lay(without(mid)).rows.size() <= static_cast<std::size_t>(max_rows)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  Galley cut = lay(without(low));
  cut.elided = true;
  return cut;
}

Painter window_painter() {
  return {ImGui::GetWindowDrawList(), &current_fonts()};
}

void paint_galley(const Painter& painter, ImVec2 pos, const Galley& galley, Colour fallback) {
  if (galley.quads.empty() || painter.list == nullptr) {
    return;
  }
  ImDrawList& list = *painter.list;
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  const float ox = std::round(pos.x);
  const float oy = std::round(pos.y);
  const int n = static_cast<int>(galley.quads.size());
  list.PrimReserve(n * 6, n * 4);
  // Each glyph's edges on whole pixels: a renderer that draws a glyph as a scaled copy of its
  // box (SDL's software renderer) puts it on whole pixels itself, cutting the fraction off its
  // place and its width alike, which closes and widens the gaps between letters at random.
  for (const auto& q : galley.quads) {
    Colour colour = faded(q.colour.value_or(fallback));
    list.PrimRectUV({std::round(ox + q.p0.x), std::round(oy + q.p0.y)},
                    {std::round(ox + q.p1.x), std::round(oy + q.p1.y)}, q.uv0, q.uv1, colour);
  }
  list.PopTextureID();
}

Rect paint_text_at(const Painter& painter, float x, float y, Anchor anchor, std::string_view text, float size,
                   Family family, Colour colour, float letter_spacing) {
  Galley galley = layout_text(*painter.fonts, text, size, family, colour, letter_spacing, false, 0, std::nullopt);
  const float w = galley.size.x;
  const float h = galley.size.y;
  // The edge on the anchor's side is the point itself, so right and bottom anchors land
  // exactly on it.
  Rect rect{{x, y}, {x + w, y + h}};
  if (anchor.h == HAlign::Centre) {
    rect.min.x = x - w / 2;
    rect.max.x = rect.min.x + w;
  } else if (anchor.h == HAlign::Right) {
    rect.min.x = x - w;
    rect.max.x = x;
  }
  if (anchor.v == VAlign::Centre) {
    rect.min.y = y - h / 2;
    rect.max.y = rect.min.y + h;
  } else if (anchor.v == VAlign::Bottom) {
    rect.min.y = y - h;
    rect.max.y = y;
  }
  paint_galley(painter, rect.min, galley, colour);
  return rect;
}

Rect paint_caption(const Painter& painter, float x, float y, std::string_view text, Colour colour) {
  return paint_text_at(painter, x, y, {}, to_upper(text), 11, Family::Semi, colour, 2);
}

void paint_bullet(const Painter& painter, ImVec2 pos, float size, Colour colour, float line_height) {
  if (painter.list == nullptr) {
    return;
  }
  // Where the letter's dot would stand: on the middle of the row's x-height, as laid out with
  // the item's line height, a quarter of the size in from `pos`. The centre on a pixel's middle,
  // so that every renderer fills the pixels round it whole.
  const Galley x = layout_text(*painter.fonts, "x", size, Family::Regular, colour, 0, false, 0, line_height);
  const float middle = x.quads.empty() ? x.size.y / 2 : (x.quads.front().p0.y + x.quads.front().p1.y) / 2;
  const ImVec2 centre{std::floor(pos.x + size * kBulletInset) + 0.5f, std::floor(pos.y + middle) + 0.5f};
  painter.list->AddCircleFilled(centre, size * kBulletRadius, faded(colour));
}

void paint_error_text(const Painter& painter, float y, const Galley& galley) {
  paint_galley(painter, {300, y}, galley, opaque(palette::kError));
}

std::string to_upper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace vantor::ui
