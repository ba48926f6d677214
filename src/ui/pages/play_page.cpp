/*
 * Draws the PLAY page: a hero banner over a scaled map drawing, a heading block, one panel chosen
 * by the view's panel variant, a file-check card and a foot bar of buttons or progress.
 * play_page_ui draws them in that order, and the heading block returns the y where the panel
 * begins, so each panel follows text of any height. Panels read WindowFacts and edit WindowFields
 * in place. What the player clicks becomes a request appended to the frame's Requests, for the
 * frame to carry out after drawing. The foot bar adds at most one request per frame.
 */
#include "ui/pages/play_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"

namespace vantor::ui {
namespace {

// Fill of the cards, file rows and foot bar; the same value as the title bar's kBar in
// main_window.cpp.
constexpr Rgb kCardBar{5, 7, 8};
constexpr Rgb kWall{27, 35, 39};
constexpr Rgb kBlock{43, 53, 58};
constexpr Rgb kHeroFill{11, 16, 19};

// Shorthand for a Tone's colour at full opacity, used for tone-coloured text, bars and the
// progress fill.
Colour tone_colour(Tone tone) {
  return opaque(tone_rgb(tone));
}

// ---- Hero banner -------------------------------------------------------------------------

constexpr float kArtScale = 45.0f / 38.0f;
// Maps the map drawing's units onto the window: scaled by 45/38, with x shifted to the content
// area's left edge. For example, x 760 becomes 220 + 900 = 1120, the window's right edge, so the
// drawing's 0..760 spans the whole banner width.
float art_x(float x) {
  return 220 + x * kArtScale;
}
// Shifts the drawing so its y 93.33 lands on window y 0. The banner's top, 40, then shows drawing
// y of about 127, and its bottom, 260, about 313; the rest is cut off by hero's clip rect.
float art_y(float y) {
  return (y - 93.33f) * kArtScale;
}
// Takes x, y, width and height in drawing units and maps both corners, so the width and height
// scale too.
Rect art_rect(float x, float y, float w, float h) {
  return {{art_x(x), art_y(y)}, {art_x(x + w), art_y(y + h)}};
}

// Paints the hero's backdrop: a grid, walls, blocks, two lettered sites and two cross markers, all
// placed in drawing units through art_x, art_y and art_rect.
void map_art(const Painter& painter) {
  ImDrawList* list = painter.list;
  // Grid columns every 40 units. k from 0 to 19 covers drawing x 0..760, which is window x
  // 220..1120. The rows below run to drawing y 440, past the banner's bottom.
  for (int k = 0; k <= 19; ++k) {
    // Rounding places each 1-pixel line on a whole pixel rather than straddling two.
    const float x = std::round(art_x(40.0f * static_cast<float>(k)));
    fill_rect(list, {{x, 40}, {x + 1, 260}}, text_colour(10));
  }
  for (int k = 0; k <= 11; ++k) {
    const float y = std::round(art_y(40.0f * static_cast<float>(k)));
    fill_rect(list, {{220, y}, {1120, y + 1}}, text_colour(10));
  }
  // Walls are given as two corners (x0, y0, x1, y1), unlike kBlocks below, which are x, y, width
  // and height for art_rect.
  constexpr float kWalls[][4] = {
      {20, 159, 560, 181}, {159, 30, 181, 420}, {359, 160, 381, 420}, {519, 30, 541, 180}, {170, 309, 740, 331}};
  for (const auto& w : kWalls) fill_rect(list, {{art_x(w[0]), art_y(w[1])}, {art_x(w[2]), art_y(w[3])}}, opaque(kWall));
  constexpr float kBlocks[][4] = {{60, 70, 130, 80},   {230, 70, 110, 80},  {60, 190, 90, 150},
                                  {380, 40, 150, 110}, {200, 220, 170, 70}, {420, 200, 110, 140},
                                  {580, 90, 120, 60},  {560, 250, 150, 90}, {250, 350, 260, 50}};
  for (const auto& b : kBlocks) {
    const Rect r = art_rect(b[0], b[1], b[2], b[3]);
    fill_rect(list, r, colour_with_alpha(kBlock, 89));
    outline_rect(list, r, text_colour(36));
  }
  const struct {
    const char* letter;
    float x, y, w, h;
  } kSites[] = {{"A", 590, 100, 100, 40}, {"B", 70, 250, 70, 60}};
  for (const auto& site : kSites) {
    const Rect r = art_rect(site.x, site.y, site.w, site.h);
    fill_rect(list, r, colour_with_alpha(palette::kOrange, 31));
    // Dash and gap lengths are in drawing units too, so the pattern keeps the drawing's scale.
    dashed_rect(list, r, colour_with_alpha(palette::kOrange, 115), 4 * kArtScale, 3 * kArtScale);
    const ImVec2 c = r.centre();
    paint_text_at(painter, c.x, c.y, {HAlign::Centre, VAlign::Centre}, site.letter, 20 * kArtScale, Family::Semi,
                  colour_with_alpha(palette::kOrange, 140), 0);
  }
  const struct {
    float x, y;
    Colour colour;
  } kMarkers[] = {{726, 380, colour_with_alpha(palette::kAccent, 178)},
                  {46, 40, colour_with_alpha(palette::kOrange, 178)}};
  for (const auto& m : kMarkers) {
    const float x = art_x(m.x);
    const float y = art_y(m.y);
    // Each cross has arms 6 units long and a stroke 2 units wide, both scaled like the rest of the
    // drawing.
    const float arm = 6 * kArtScale;
    list->AddLine({x - arm, y}, {x + arm, y}, faded(m.colour), 2 * kArtScale);
    list->AddLine({x, y - arm}, {x, y + arm}, faded(m.colour), 2 * kArtScale);
  }
}

// Draws the banner at window x 220..1120, y 40..260: fill, map art, a fade, the title and the
// build text.
void hero(const MainView& view, const Painter& painter) {
  ImDrawList* list = painter.list;
  // The clip keeps map art placed outside the banner from being drawn. It must stay paired with
  // the PopClipRect at the end, or every later drawing would be clipped.
  list->PushClipRect({220, 40}, {1120, 260}, true);
  fill_rect(list, {{220, 40}, {1120, 260}}, opaque(kHeroFill));
  map_art(painter);
  // The background colour at zero alpha, so the gradient below changes only opacity. The lower
  // banner, from y 106 down, fades into the page's background under the title.
  const Colour clear = IM_COL32(palette::kBackground.r, palette::kBackground.g, palette::kBackground.b, 0);
  const Colour ground = faded(opaque(palette::kBackground));
  list->AddRectFilledMultiColor({220, 106}, {1120, 260}, clear, clear, ground, ground);
  // The build text's bottom at y 182 sits just above the title, whose centre is at y 213.
  paint_text_at(painter, 252, 213, {HAlign::Left, VAlign::Centre}, "VANTOR", 52, Family::Light, text_colour(255), 10);
  paint_text_at(painter, 252, 182, {HAlign::Left, VAlign::Bottom}, view.build_text, 11, Family::Semi,
                opaque(palette::kLightGrey), 2);
  list->PopClipRect();
}

// ---- Heading block and panels ------------------------------------------------------------

float heading_block(const MainView& view, const Painter& painter) {
  // Stacks eyebrow, heading and line from y 280 and returns where the panel begins. The eyebrow's
  // row is at least 17 high, so an empty eyebrow still keeps its place. For example, a 17-high
  // eyebrow gives heading y 307 and a line top of 352.2.
  const Galley eyebrow = layout_text(*painter.fonts, view.eyebrow, 11, Family::Semi, tone_colour(view.eyebrow_tone), 2,
                                     false, 0, std::nullopt);
  paint_galley(painter, {252, 280}, eyebrow, tone_colour(view.eyebrow_tone));
  float y = 280 + std::max(eyebrow.size.y, 17.0f) + 10;
  // The heading is centred in a 35.2-high row; 45.2 below is that row plus a 10-pixel gap.
  paint_text_at(painter, 252, y + 35.2f / 2, {HAlign::Left, VAlign::Centre}, view.heading, 32, Family::Light,
                text_colour(255), 1);
  y += 45.2f;
  // The line wraps at 520 pixels with 21-pixel rows, so its height and the returned y grow with
  // its text.
  const Galley line =
      layout_text(*painter.fonts, view.line, 14, Family::Regular, opaque(palette::kLightGrey), 0, true, 520, 21.0f);
  paint_galley(painter, {252, y}, line, opaque(palette::kLightGrey));
  return y + line.size.y + 10;
}

// Draws the two sign-in fields, the two account links and the sign-in message, starting at y.
void sign_in_form(const panel::SignInForm& form, float y, const WindowFacts& facts, WindowFields& fields,
                  Requests& requests) {
  const Painter painter = window_painter();
  // Binds each field to the string in WindowFields that keeps its text between frames, with the
  // limit passed to text_field.
  const struct {
    const char* label;
    const char* id;
    bool masked;
    int limit;
    std::string& kept;
  } kFields[] = {{"Username or email", "login", false, 254, fields.login_text},
                 {"Password", "password", true, 1024, fields.password_text}};
  y += 6;
  for (const auto& f : kFields) {
    const Rect label = paint_text_at(painter, 252, y, {}, f.label, 11, Family::Semi, opaque(palette::kMuted), 2);
    // The field begins 5 below its label, whose row is at least 17 high. Each next label begins 48
    // below the field's top: a 38-high field and a 10-pixel gap.
    const float top = y + std::max(label.height(), 17.0f) + 5;
    // Only the password field is outlined, and only in preview.
    const std::optional<Colour> border =
        facts.preview && f.masked ? std::optional<Colour>(opaque(palette::kAccent)) : std::nullopt;
    // The preview shows the sample values every frame: what is typed there is not kept.
    std::string text = f.kept;
    // While a guarded job runs, both fields are disabled. BeginDisabled and EndDisabled must stay
    // paired around the field.
    ImGui::BeginDisabled(facts.busy);
    const TextEditResponse response =
        text_field({{252, top}, {632, top + 38}}, f.id, text, f.masked, 15, 12, border, "", f.limit);
    ImGui::EndDisabled();
    if (response.changed && !facts.preview) f.kept = std::move(text);
    y = top + 48;
  }
  const Fonts& fonts = *painter.fonts;
  // Nothing is requested when there is no link function or the document has no link of that name.
  const auto open_link = [&](std::string_view name) {
    if (!facts.link) return;
    if (std::optional<std::string> address = facts.link(name)) requests.emplace_back(request::OpenLink{*address});
  };
  if (link_button(252, y, {}, "forgot", "Forgot password?", 13, Family::Regular, opaque(palette::kAccent), 0)) {
    open_link("forgot_password");
  }
  if (link_button(632, y, {HAlign::Right, VAlign::Top}, "create", "No account? Create one", 13, Family::Regular,
                  opaque(palette::kLightGrey), 0)) {
    open_link("create_account");
  }
  if (!form.message.empty()) {
    // The message sits at a fixed place right of the fields (x 648, y 432) and wraps at 120
    // pixels. A 2-pixel error bar as tall as the message runs down its left side.
    const Galley message =
        layout_text(fonts, form.message, 13, Family::Regular, opaque(palette::kError), 0, true, 120, 18.85f);
    fill_rect(painter.list, {{648, 432}, {650, 432 + message.size.y}}, opaque(palette::kError));
    paint_galley(painter, {658, 432}, message, opaque(palette::kError));
  }
}

// The folder panel: the path editor with its button, a line of needed and free space (or the
// refusal), and three shortcut checkboxes.
void folder_panel(const panel::Folder& folder, float y, const WindowFacts& facts, WindowFields& fields,
                  Requests& requests) {
  const Painter painter = window_painter();
  // The editor's open text and its moves flag are edited in place through WindowFields. The second
  // rect is the editor's button.
  const PathEditorIntent edited = path_editor({fields.path_edit, fields.path_edit_moves}, {{252, y + 6}, {670, y + 46}},
                                              {{678, y + 6}, {772, y + 46}}, folder.path, folder.short_of_space, false);
  // Picking a folder from here is never a move. Applying a typed one carries whether the edit was
  // opened for a move.
  if (edited.kind == PathEditorIntent::Kind::Pick) {
    requests.emplace_back(request::PickFolder{.moves = false});
  } else if (edited.kind == PathEditorIntent::Kind::Apply) {
    requests.emplace_back(request::ApplyFolder{.path = edited.path, .moves = fields.path_edit_moves});
  }
  // A refusal replaces the space line until the next try.
  if (!facts.path_error.empty()) {
    const Galley error = layout_text(*painter.fonts, facts.path_error, 13, Family::Regular, opaque(palette::kError), 0,
                                     true, 520, std::nullopt);
    paint_galley(painter, {252, y + 54}, error, opaque(palette::kError));
  } else {
    const Rect needs = paint_text_at(painter, 252, y + 54, {}, folder.needs_text + " \xC2\xB7 ", 13, Family::Regular,
                                     opaque(palette::kLightGrey), 0);
    // The free space turns red when the folder is short of space, continuing right after "needs
    // ·".
    paint_text_at(painter, needs.max.x, y + 54, {}, folder.free_text, 13, Family::Regular,
                  opaque(folder.short_of_space ? palette::kError : palette::kLightGrey), 0);
  }
  const struct {
    const char* label;
    bool ticked;
  } kBoxes[] = {{"Desktop shortcut", facts.desktop_shortcut},
                {"App menu", facts.menu_shortcut},
                {"Open at login", facts.start_with_os}};
  float x = 252;
  // The request carries the box's index: 0 desktop, 1 app menu, 2 open at login. This order must
  // match whatever handles ToggleShortcut.
  for (std::uint8_t i = 0; i < 3; ++i) {
    const CheckboxResult box = checkbox(x, y + 82.4f, kBoxes[i].label, kBoxes[i].ticked, kBoxes[i].label);
    if (box.clicked) requests.emplace_back(request::ToggleShortcut{i});
    // Boxes chain left to right by each one's own width plus 18.
    x += box.width + 18;
  }
}

// Without a folder dialog, CHANGE FOLDER opens the editor the player types the folder in: on a page
// of words alone (a lost folder's, say), in the place of their panel, with what it does or why the
// folder typed was refused below it.
void typed_folder_panel(float y, const WindowFacts& facts, WindowFields& fields, Requests& requests) {
  // Needs fields.path_edit to hold a value, since it is dereferenced below; play_page_ui checks
  // that before calling. Only Apply is handled here, because this editor has no Pick case to act
  // on.
  const Painter painter = window_painter();
  const PathEditorIntent edited =
      path_editor({fields.path_edit, fields.path_edit_moves}, {{252, y + 6}, {670, y + 46}},
                  {{678, y + 6}, {772, y + 46}}, *fields.path_edit, false, fields.path_edit_moves);
  if (edited.kind == PathEditorIntent::Kind::Apply) {
    requests.emplace_back(request::ApplyFolder{.path = edited.path, .moves = fields.path_edit_moves});
  }
  // A refusal replaces the instructions, in red. Otherwise the sentence depends on whether the
  // typed folder is where the files move to.
  const bool refused = !facts.path_error.empty();
  const std::string_view said =
      refused ? std::string_view(facts.path_error)
      : fields.path_edit_moves
          ? "Type the new folder, then press Enter. The game\u2019s files are moved there; nothing "
            "is downloaded again. Escape keeps the game where it is."
          : "Type the folder to install to, then press Enter. Nothing is moved: a game already "
            "there is found, otherwise it downloads. Escape keeps the folder as it is.";
  const Colour colour = opaque(refused ? palette::kError : palette::kLightGrey);
  paint_galley(painter, {252, y + 54},
               layout_text(*painter.fonts, said, 13, Family::Regular, colour, 0, true, 520, std::nullopt), colour);
}

// One row per file, 32 high and 34 apart, from 4 below y. Each row has a tone-coloured edge, the
// name elided to 270 pixels, and the size and status right-aligned at 610 and 761.5.
void file_rows(const panel::FileList& rows, float y) {
  const Painter painter = window_painter();
  float top = y + 4;
  for (const FileLine& row : rows.rows) {
    const float mid = top + 16;
    fill_rect(painter.list, {{252, top}, {772, top + 32}}, colour_with_alpha(kCardBar, 179));
    fill_rect(painter.list, {{252, top}, {254, top + 32}}, tone_colour(row.tone));
    const Galley name = layout_text_elided(*painter.fonts, row.name, 13, Family::Medium, text_colour(255), 0, 270);
    paint_galley(painter, {266, mid - name.size.y / 2}, name, text_colour(255));
    paint_text_at(painter, 610, mid, {HAlign::Right, VAlign::Centre}, row.size_text, 13, Family::Regular,
                  opaque(palette::kMuted), 0);
    paint_text_at(painter, 761.5f, mid, {HAlign::Right, VAlign::Centre}, row.status_text, 11, Family::Semi,
                  tone_colour(row.tone), 1.5f);
    top += 34;
  }
}

// Draws the title, then each item with an accent bullet. Items wrap at 506 pixels and sit 6 apart.
void bullets(const panel::Bullets& list, float y) {
  const Painter painter = window_painter();
  const Rect title = paint_text_at(painter, 252, y + 4, {}, list.title, 11, Family::Semi, opaque(palette::kMuted), 2);
  float p = y + 4 + std::max(title.height(), 17.0f) + 6;
  for (const std::string& item : list.items) {
    // An item that would start below y 560 is not drawn, nor is any after it.
    if (p > 560) break;
    paint_bullet(painter, {252, p}, 13, opaque(palette::kAccent), 18.2f);
    const Galley text =
        layout_text(*painter.fonts, item, 13, Family::Regular, opaque(palette::kLightGrey), 0, true, 506, 18.2f);
    paint_galley(painter, {265.5f, p}, text, opaque(palette::kLightGrey));
    p += text.size.y + 6;
  }
}

// ---- File-check card and foot bar --------------------------------------------------------

void file_check_card(const MainView& view, const Painter& painter) {
  // The explanation is laid out first because its height sets the card's bottom, 541 plus that
  // height. The text starts at 524.5, which leaves 16.5 pixels below it.
  const Galley explanation = layout_text(
      *painter.fonts,
      "Checksums come from the server\xE2\x80\x99s file list. A file that doesn\xE2\x80\x99t match is downloaded "
      "again.",
      12, Family::Regular, opaque(palette::kMuted), 0, true, 250, 17.4f);
  const Rect card{{804, 280}, {1088, 541 + explanation.size.y}};
  fill_rect(painter.list, card, opaque(kCardBar));
  outline_rect(painter.list, card, line_colour());
  icons::draw_icon(painter.list, {{821, 297.5f}, {837, 313.5f}}, icons::ICON_SHIELD, opaque(palette::kAccent), 1.6f);
  paint_text_at(painter, 845, 297.5f, {}, "File check", 11, Family::Semi, opaque(palette::kMuted), 2);
  const struct {
    const char* label;
    const ViewStat& stat;
  } kRows[] = {{"Files", view.files},
               {"Checked", view.checked},
               {"Damaged", view.damaged},
               {"Last full check", view.last_check},
               {"Server", view.server}};
  // Five rows 40 apart, from 324.5 to 484.5, each with a divider 29 below its top.
  float y = 324.5f;
  for (const auto& row : kRows) {
    paint_text_at(painter, 821, y, {}, row.label, 13, Family::Regular, opaque(palette::kMuted), 0);
    paint_text_at(painter, 1071, y, {HAlign::Right, VAlign::Top}, row.stat.text, 13, Family::Medium,
                  tone_colour(row.stat.tone), 0);
    fill_rect(painter.list, {{821, y + 29}, {1071, y + 30}}, text_colour(15));
    y += 40;
  }
  paint_galley(painter, {821, 524.5f}, explanation, opaque(palette::kMuted));
}

void foot_bar(const MainView& view, const Painter& painter, Requests& requests) {
  const Fonts& fonts = *painter.fonts;
  fill_rect(painter.list, {{220, 584}, {1120, 680}}, opaque(kCardBar));
  fill_rect(painter.list, {{220, 584}, {1120, 585}}, line_colour());

  // Holds the single request of this frame's foot bar. Each later control overwrites it only when
  // the primary button wasn't clicked.
  std::optional<Request> chosen;
  bool primary_clicked = false;
  const ButtonStyle primary_style{15, 4, view.primary.look};
  const Galley primary_label = layout_text(fonts, view.primary.label, 15, Family::Semi, 0, 4, false, 0, std::nullopt);
  // The primary button is at least 200 wide. For example, a 180-wide label gives 180 + 4 + 36 =
  // 220, and the button ends at x 1092.
  const float w = std::max(200.0f, primary_label.size.x + 4 + 36);
  if (button({{1092 - w, 606.5f}, {1092, 658.5f}}, "primary", view.primary.label, primary_style)) {
    primary_clicked = true;
    chosen = view.primary.action;
  }
  float left = 1092 - w;
  // Secondary buttons go right to left from the primary, 24 apart, so the last one in view.buttons
  // stands next to it.
  for (auto it = view.buttons.rbegin(); it != view.buttons.rend(); ++it) {
    const ButtonStyle style{12, 2.5f, ButtonStyle::kSecondary};
    const float bw = button_width(it->label, style);
    const float right = left - 24;
    // button is called before the check on primary_clicked, so the button is still drawn in the
    // frame the primary was clicked.
    if (button({{right - bw, 608.5f}, {right, 656.5f}}, it->label, it->label, style) && !primary_clicked) {
      chosen = it->action;
    }
    left = right - bw;
  }
  // The right end of the text area, 24 left of the leftmost button.
  const float r = left - 24;

  if (!view.progress) {
    float link_width = 0;
    if (view.link) {
      const Galley label = layout_text(fonts, view.link->label, 12, Family::Semi, 0, 2, false, 0, std::nullopt);
      // The link takes at least 150 pixels out of the detail's wrap width.
      link_width = std::max(150.0f, label.size.x + 32);
    }
    // The wrap width stays at least 1, even when the buttons leave no room.
    const Galley detail = layout_text(fonts, view.detail, 13, Family::Regular, opaque(palette::kLightGrey), 0, true,
                                      std::max(1.0f, r - 252 - link_width), std::nullopt);
    paint_galley(painter, {252, 632.5f - detail.size.y / 2}, detail, opaque(palette::kLightGrey));
    // The link is placed 16 after the detail's laid-out width, not at the end of its wrap width.
    if (view.link &&
        link_button(252 + detail.size.x + 16, 632.5f, {HAlign::Left, VAlign::Centre}, view.link->label,
                    view.link->label, 12, Family::Semi, opaque(palette::kAccent), 2) &&
        !primary_clicked) {
      chosen = view.link->action;
    }
  } else {
    const ViewProgress& progress = *view.progress;
    const Colour tone = tone_colour(progress.tone);
    const Galley percent =
        layout_text(fonts, std::to_string(progress.percent) + "%", 20, Family::Light, tone, 0, false, 0, std::nullopt);
    // The file and count row is drawn only when one of its texts is present.
    const bool third = !progress.file_text.empty() || !progress.count_text.empty();
    // The block is centred in the 95 pixels under the bar's top line at 585. For example, with a
    // 27-high percent and a third row: 585 + (95 − 63.9) / 2 = 600.55.
    const float top = 585 + (95 - (percent.size.y + 18 + (third ? 18.9f : 0.0f))) / 2;
    paint_galley(painter, {r - percent.size.x, top}, percent, tone);
    const Galley amount = layout_text_elided(fonts, progress.amount_text, 13, Family::Regular,
                                             opaque(palette::kLightGrey), 0, r - 252 - percent.size.x - 16);
    // Lowers the smaller amount text by 72.1 % of its height difference from the percent text.
    paint_galley(painter, {252, top + 0.721f * (percent.size.y - amount.size.y)}, amount, opaque(palette::kLightGrey));
    const float b = top + percent.size.y + 7;
    fill_rect(painter.list, {{252, b}, {r, b + 4}}, text_colour(26));
    // Above 100 %, the fill stops at the full bar width.
    const float share = static_cast<float>(std::min<int>(progress.percent, 100)) / 100.0f;
    fill_rect(painter.list, {{252, b}, {252 + share * (r - 252), b + 4}}, tone);
    if (third) {
      const Galley count = layout_text(fonts, progress.count_text, 12, Family::Regular, opaque(palette::kMuted), 0,
                                       false, 0, std::nullopt);
      // The file name is elided to end 16 pixels left of the count.
      const Galley file = layout_text_elided(fonts, progress.file_text, 12, Family::Regular, opaque(palette::kMuted), 0,
                                             r - 252 - count.size.x - 16);
      paint_galley(painter, {252, b + 11}, file, opaque(palette::kMuted));
      paint_galley(painter, {r - count.size.x, b + 11}, count, opaque(palette::kMuted));
    }
  }
  // At most one request leaves the foot bar each frame.
  if (chosen) requests.push_back(std::move(*chosen));
}

}  // namespace

// Draws the page top to bottom. The panel area shows either the typed folder editor or the panel
// of the view's variant; panel::None draws nothing there.
void play_page_ui(const MainView& view, const WindowFacts& facts, WindowFields& fields, Requests& requests) {
  const Painter painter = window_painter();
  hero(view, painter);
  const float y = heading_block(view, painter);
  // A page of words alone (no form, no list of files) that offers CHANGE FOLDER.
  const bool words_alone =
      std::holds_alternative<panel::None>(view.panel) || std::holds_alternative<panel::Bullets>(view.panel);
  // The typed editor replaces only a page without a panel of its own or with bullets. The Folder
  // panel shows the editor inline instead.
  if (fields.path_edit && words_alone) {
    typed_folder_panel(y, facts, fields, requests);
  } else {
    std::visit(
        [&](const auto& panel) {
          using T = std::decay_t<decltype(panel)>;
          if constexpr (std::is_same_v<T, panel::SignInForm>) {
            sign_in_form(panel, y, facts, fields, requests);
          } else if constexpr (std::is_same_v<T, panel::CodeStep>) {
            // The two-factor step draws and edits the inputs kept in WindowFields.
            code_step_panel(fields.two_factor, panel, y, facts.preview, requests);
          } else if constexpr (std::is_same_v<T, panel::Folder>) {
            folder_panel(panel, y, facts, fields, requests);
          } else if constexpr (std::is_same_v<T, panel::FileList>) {
            file_rows(panel, y);
          } else if constexpr (std::is_same_v<T, panel::Bullets>) {
            bullets(panel, y);
          }
        },
        view.panel);
  }
  file_check_card(view, painter);
  foot_bar(view, painter, requests);
}

}  // namespace vantor::ui
