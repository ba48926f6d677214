/*
 * Builds and draws the bug report page. The page copies the form's title and body, lets the two
 * edit widgets change the copies, and writes them back only in the live window. build_bug_report
 * runs twice per frame. The first run, before drawing, decides whether the fields take input and
 * supplies the side note. The second, after the edits, sets the counter, status and button from
 * what was just typed. The engine's report notice and the bug-report settings choose the status
 * line, and every outcome leaves as a request rather than an action.
 */
#include "ui/pages/report_bug.h"

#include <algorithm>
#include <variant>

#include "base/player_texts.h"
#include "base/utf8.h"
#include "imgui.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/widgets.h"
#include "ui/pages/side_page.h"

namespace vantor::ui::pages {
namespace {

constexpr std::string_view kTitleField = "bugtitle";
constexpr std::string_view kTextField = "bugtext";
constexpr float kFieldRight = 872;
constexpr float kTextBoxBottom = 526;

struct StatusLine {
  std::string text;
  Rgb colour;
};

// A negative limit counts as 0, and bytes become whole kilobytes by integer division, so 65536
// gives "64 KB" and 1500 gives "1 KB".
std::string side_note(std::int64_t max_log_bytes) {
  return "Your title and text, the launcher and game versions, your system, and the end of the launcher\u2019s and "
         "the game\u2019s logs (at most " +
         grouped_number_text(static_cast<std::uint64_t>(std::max<std::int64_t>(max_log_bytes, 0)) / 1024) +
         " KB).\n\nPasswords and sign-in tokens never go with a report: they are taken out of the logs before "
         "anything is written.";
}

// A section label of the form, upper-cased; gives its height (at least 17).
float form_label(float y, std::string_view text) {
  // The returned height places the field below the label, so a taller caption pushes the field
  // down instead of overlapping it.
  const Rect r = paint_caption(window_painter(), kColumnLeft, y, text, opaque(palette::kMuted));
  return std::max(r.height(), 17.0f);
}

}  // namespace

bool report_texts_ready(std::string_view title, std::string_view text) {
  // Counts code points, not bytes, after trimming, so "Hi!" is ready while "ab   " (two after
  // trimming) is not. A text of only spaces is not ready.
  return code_point_count(trim_unicode_space(title)) >= 3 && !trim_unicode_space(text).empty();
}

BugReportModel build_bug_report(const EngineState& state, std::string_view title, std::string_view text) {
  const BugReportSettings& settings = state.document->bug_report;
  const ReportNotice& notice = state.bug_report;
  const bool sending = std::holds_alternative<report_notice::Sending>(notice);
  const bool sent = std::holds_alternative<report_notice::Sent>(notice);
  const bool ready = report_texts_ready(title, text);

  BugReportModel m;
  // While a report is sending the fields are disabled, so the text being sent can't change under
  // it.
  m.editable = settings.enabled && !sending;
  // A sent notice also blocks sending until editing clears it, so the same report can't go twice
  // by repeated clicks.
  m.can_send = settings.enabled && state.account.has_value() && !sending && !sent && ready;
  // The checks run in priority order: closed reports, then no account, then sending, sent, failed,
  // and finally the default hint. Only the first match sets the status.
  if (!settings.enabled) {
    m.status = "Bug reports are closed for now. Write to support through the website.";
    m.status_colour = palette::kOrange;
  } else if (!state.account) {
    m.status = "Sign in to send a report";
    m.status_colour = palette::kLightGrey;
  } else if (sending) {
    m.status = "Sending\u2026";
    m.status_colour = palette::kLightGrey;
  } else if (const auto* s = std::get_if<report_notice::Sent>(&notice)) {
    // An id of 0 or less gets the line without a number.
    m.status = s->id > 0 ? "Report #" + std::to_string(s->id) + " sent. Thank you." : "Report sent. Thank you.";
    m.status_colour = palette::kGreen;
  } else if (const auto* f = std::get_if<report_notice::Failed>(&notice)) {
    m.status = f->text;
    m.status_colour = palette::kError;
  } else {
    m.status = "The ends of the launcher\u2019s and the game\u2019s logs go with it";
    m.status_colour = palette::kLightGrey;
  }
  m.button = sending ? "SENDING\u2026" : sent ? "REPORT SENT" : "SEND REPORT";
  // Counts code points of the untrimmed text, so trailing spaces count. The 4,000 is fixed wording
  // and matches kBugTextLimit.
  m.counter = std::to_string(code_point_count(text)) + " of 4,000 characters \u00b7 Ctrl+Enter sends";
  m.side_note = side_note(settings.max_log_bytes);
  return m;
}

Requests report_bug_page(BugReportForm& form, const EngineState& state, const PageInput& input) {
  Requests requests;
  const bool live = !input.preview;
  // A sent report empties the form once, when the state first shows it sent; what is typed
  // afterwards stays (and clears the notice).
  const bool sent = std::holds_alternative<report_notice::Sent>(state.bug_report);
  // Resetting the flag whenever the notice isn't Sent lets the next successful send empty the form
  // again.
  if (!sent) {
    form.cleared = false;
  } else if (live && !form.cleared) {
    form.cleared = true;
    form.title.clear();
    form.body.clear();
  }
  // This run uses the form as it stood before this frame's typing, which decides editability and
  // the side note.
  const BugReportModel before = build_bug_report(state, form.title, form.body);
  const Painter painter = window_painter();
  side_page_heading("Report a bug", "Tell us what went wrong",
                    "A short title, then what you did and what happened. The report goes straight to the team.");

  // The title.
  const float y_t = 164 + form_label(164, "Title") + 5;
  const Rect title_rect{{kColumnLeft, y_t}, {kFieldRight, y_t + 38}};
  std::string title = form.title;
  bool hand_over = false;
  ImGui::SetCursorScreenPos(title_rect.min);
  ImGui::BeginChild("bug-title", {title_rect.width(), title_rect.height()}, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ImGui::BeginDisabled(!before.editable);
  const TextEditResponse title_edit = text_field(title_rect, kTitleField, title, false, 15, 12, std::nullopt,
                                                 "Like: the game closes when I open the scoreboard", kBugTitleLimit);
  // Enter in the title moves focus to the text. The request goes out before the text area is
  // drawn, so it can take effect in the same frame.
  hand_over = title_edit.enter_pressed;
  ImGui::EndDisabled();
  ImGui::EndChild();

  // The text.
  const float y_b = y_t + 50 + form_label(y_t + 50, "What happened") + 5;
  const Rect box{{kColumnLeft, y_b}, {kFieldRight, kTextBoxBottom}};
  painter.list->AddRectFilled(box.min, box.max, faded(colour_with_alpha(palette::kField, 204)));
  const Rect area{{264, y_b + 9}, {860, 517}};
  std::string text = form.body;
  if (hand_over) request_text_focus(kTextField);
  ImGui::SetCursorScreenPos(area.min);
  ImGui::BeginChild("bug-text", {area.width(), area.height()}, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ImGui::BeginDisabled(!before.editable);
  // The edit width is 10 less than the area on the right.
  const TextEditResponse text_edit =
      text_area({area.min, {area.max.x - 10, area.max.y}}, kTextField, text, 14,
                "What you were doing, what you expected, what happened instead.", kBugTextLimit);
  ImGui::EndDisabled();
  ImGui::EndChild();
  // The outline is drawn after the child so it sits over the box's fill, in the accent colour
  // while the text has focus.
  outline_rect(painter.list, box, text_edit.has_focus ? opaque(palette::kAccent) : text_colour(77));

  // Typing is kept only in the live window; editing a sent or failed report clears its notice.
  const bool edited = title != form.title || text != form.body;
  // In the preview, typed changes are dropped and the form keeps its values.
  if (live && edited) {
    form.title = std::move(title);
    form.body = std::move(text);
    if (std::holds_alternative<report_notice::Sent>(state.bug_report) ||
        std::holds_alternative<report_notice::Failed>(state.bug_report)) {
      requests.emplace_back(request::ClearReportNotice{});
    }
  }

  // What is sent.
  const Rect side{{896, 186}, {1088, 396}};
  painter.list->AddRectFilled(side.min, side.max, faded(opaque(palette::kField)));
  outline_rect(painter.list, side, line_colour());
  icons::draw_icon(painter.list, {{911, 201}, {927, 217}}, icons::ICON_SHIELD, opaque(palette::kAccent), 1.6f);
  paint_caption(painter, 935, 200, "What is sent", opaque(palette::kMuted));
  const Galley note =
      layout_text(*painter.fonts, before.side_note, 12, Family::Regular, opaque(palette::kMuted), 0, true, 162, 17.4f);
  paint_galley(painter, {911, 228}, note, opaque(palette::kMuted));

  // The counter and the foot bar, for what the page holds now.
  const BugReportModel now = build_bug_report(state, form.title, form.body);
  paint_text_at(painter, kColumnLeft, 542, {}, now.counter, 12, Family::Regular, opaque(palette::kMuted), 0);
  const BarButton send[] = {{now.button, now.can_send ? ButtonStyle::kPrimary : ButtonStyle::kDisabled}};
  const bool clicked = page_action_bar(now.status, opaque(now.status_colour), send).clicked;
  // Ctrl+Enter is subject to the same can_send check as the click.
  if (now.can_send && (clicked || input.ctrl_enter)) {
    requests.emplace_back(request::SendBugReport{form.title, form.body});
  }
  return requests;
}

}  // namespace vantor::ui::pages
