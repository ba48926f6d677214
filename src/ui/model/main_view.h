#pragma once

// The PLAY page's record: every text, tone and button of the main screen for one frame. It is
// built from the frame's copy of the engine state by `build_main_view`, which holds all the
// decisions; the drawing code only places what it gets.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/tone.h"
#include "ui/model/request.h"

namespace vantor::ui {

using vantor::Tone;

struct ViewButton {
  static constexpr std::uint8_t kPrimary = 0;
  static constexpr std::uint8_t kSecondary = 1;
  static constexpr std::uint8_t kDisabled = 2;
  std::string label;
  std::uint8_t look = kDisabled;  // a disabled button has no action
  std::optional<Request> action;
  bool operator==(const ViewButton&) const = default;
};

// A secondary button or a link: always enabled.
struct ViewAction {
  std::string label;
  Request action;
  bool operator==(const ViewAction&) const = default;
};

struct ViewStat {
  std::string text;
  Tone tone = Tone::Plain;
  bool operator==(const ViewStat&) const = default;
};

struct ViewProgress {
  std::string amount_text;  // bytes
  std::string file_text;    // the current file, or a remark
  std::string count_text;   // files
  Tone tone = Tone::Accent;
  std::uint8_t percent = 0;  // the bar's fill, 0-100 (more draws a full bar)
  bool operator==(const ViewProgress&) const = default;
};

struct ViewBanner {
  static constexpr std::uint8_t kInfo = 0;
  static constexpr std::uint8_t kWarn = 1;
  static constexpr std::uint8_t kDanger = 2;
  std::string text;
  std::optional<std::string> button;
  Request action = UiAction::UpdateLauncher;  // used only with a button
  std::uint8_t level = kInfo;
  // A muted line in the button's place: the press was taken and waits (no button then).
  std::optional<std::string> note;
  bool operator==(const ViewBanner&) const = default;
};

// One line of the file list shown while damaged files are repaired, built from the install
// job's `vantor::FileRow`.
struct FileLine {
  std::string name;
  std::string size_text;
  std::string status_text;
  Tone tone = Tone::Muted;
  bool operator==(const FileLine&) const = default;
};

namespace panel {
struct None {
  bool operator==(const None&) const = default;
};
// The sign-in fields; the message under them carries the lock-out countdown.
struct SignInForm {
  std::string message;
  bool operator==(const SignInForm&) const = default;
};
// The two-factor code step: the code field and the lines under it.
struct CodeStep {
  std::string hint;                         // the line under the code field
  Tone hint_tone = Tone::Muted;             // also the field's outline for warn and danger
  std::string switch_label;                 // between a code and a backup code
  std::optional<std::string> resend_label;  // "Send again"; none for app codes and backup codes
  bool resend_enabled = false;              // a link; otherwise a countdown
  bool backup = false;                      // the field takes a backup code
  bool locked = false;                      // a lock-out runs or a request is in flight
  bool operator==(const CodeStep&) const = default;
};
struct Folder {
  std::string path;
  std::string needs_text;
  std::string free_text;
  bool short_of_space = false;
  bool operator==(const Folder&) const = default;
};
struct FileList {
  std::vector<FileLine> rows;
  bool operator==(const FileList&) const = default;
};
struct Bullets {
  std::string title;
  std::vector<std::string> items;
  bool operator==(const Bullets&) const = default;
};
}  // namespace panel
using ViewPanel =
    std::variant<panel::None, panel::SignInForm, panel::CodeStep, panel::Folder, panel::FileList, panel::Bullets>;

inline constexpr const char* kUnknownValue = "\xE2\x80\x94";  // "—"

struct MainView {
  std::string eyebrow;
  std::string heading;
  std::string line;
  std::string detail;
  ViewButton primary;
  std::vector<ViewAction> buttons;
  ViewStat files{kUnknownValue};
  ViewStat checked{kUnknownValue};
  ViewStat damaged{kUnknownValue};
  ViewStat last_check;
  ViewStat server;
  std::string build_text;
  std::string account_name;
  std::string account_badge;
  std::optional<ViewProgress> progress;
  std::optional<ViewAction> link;
  std::optional<ViewBanner> banner;
  // What became of an install folder move, in a strip of its own under `banner` on the PLAY
  // page: it says where the game is, so no notice may hide it and no folder name may cut it short.
  std::optional<ViewBanner> move_note;
  ViewPanel panel;
  bool nav_locked = false;
  bool signed_out = false;
  Tone eyebrow_tone = Tone::Accent;

  bool operator==(const MainView&) const = default;
};

}  // namespace vantor::ui
