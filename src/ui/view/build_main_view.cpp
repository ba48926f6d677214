#include "ui/view/build_main_view.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>

#include "base/player_texts.h"
#include "base/utf8.h"
#include "base/versions.h"
#include "core/engine/launch_checks.h"
#include "core/service/api.h"
#include "core/service/launcher_document.h"
#include "ui/twofactor/code_step.h"
#include "ui/view/rows.h"

namespace vantor::ui {
namespace {

// The typographic marks of the texts.
constexpr std::string_view kDot = " \xC2\xB7 ";           // " · "
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";    // "…"
constexpr std::string_view kApostrophe = "\xE2\x80\x99";  // "’"

std::string with(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}

std::string trimmed(std::string_view text) {
  return std::string(trim_unicode_space(text));
}

std::uint8_t percent_of(double share) {
  return static_cast<std::uint8_t>(std::clamp(std::round(share * 100.0), 0.0, 255.0));
}

// The job's percent from its bytes; 0 before the total is known.
std::uint8_t job_percent(const JobProgress& job) {
  if (job.total_bytes == 0) return 0;
  return percent_of(std::min(1.0, static_cast<double>(job.done_bytes) / static_cast<double>(job.total_bytes)));
}

std::string file_count_value(const EngineState& state) {
  if (state.remote_build && state.remote_build->file_count != 0) {
    return grouped_number_text(state.remote_build->file_count);
  }
  if (state.job.listed_files != 0) return grouped_number_text(state.job.listed_files);
  if (state.installed_files != 0) return grouped_number_text(state.installed_files);
  return kUnknownValue;
}

std::string shown_build(const EngineState& state) {
  if (state.installed) return state.installed_version;
  if (state.remote_build && !state.remote_build->version.empty()) return state.remote_build->version;
  if (auto channel = find_channel(*state.document, state.settings.channel)) return channel->second.version;
  return {};
}

std::optional<std::string> link_of(const EngineState& state, std::string_view name) {
  auto found = state.document->links.find(std::string(name));
  if (found == state.document->links.end()) return std::nullopt;
  return found->second;
}

std::string two_digits(std::int64_t n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The launcher update's button, or the engine's note once a press waits for the download's end
// (pressing again would do nothing more).
ViewBanner update_banner(const EngineState& state, std::string text, std::string button, std::uint8_t level) {
  ViewBanner banner{.text = std::move(text), .action = UiAction::UpdateLauncher, .level = level};
  if (state.note.empty()) {
    banner.button = std::move(button);
  } else {
    banner.note = state.note;
  }
  return banner;
}

std::optional<ViewBanner> banner_for(const EngineState& state, std::int64_t now) {
  if (state.unsigned_build) {
    return ViewBanner{.text = with("This launcher build has no signing key and can", kApostrophe) +
                              "t install the game. Download the launcher again from the website.",
                      .level = ViewBanner::kDanger};
  }
  if (const auto* failed = std::get_if<launcher_update::Failed>(&state.update)) {
    return update_banner(state, failed->text, "TRY AGAIN", ViewBanner::kWarn);
  }
  if (state.account && state.account->deletion_at) {
    const std::int64_t t = *state.account->deletion_at;
    const std::int64_t day_second = ((t % 86400) + 86400) % 86400;
    ViewBanner banner{.text = "Your account will be deleted on " + date_text(t) + ", " + two_digits(day_second / 3600) +
                              ":" + two_digits(day_second % 3600 / 60) + " UTC. Cancel it on your account page.",
                      .level = ViewBanner::kDanger};
    if (std::optional<std::string> page = account_deletion_link(*state.document)) {
      banner.button = "ACCOUNT PAGE";
      banner.action = request::OpenLink{std::move(*page)};
    }
    return banner;
  }
  if (state.document->maintenance.on) {
    const std::string& message = state.document->maintenance.message;
    return ViewBanner{
        .text = message.empty() ? "Maintenance: online play is paused for now." : "Maintenance: " + message,
        .level = ViewBanner::kWarn};
  }
  if (auto notice = current_notice(*state.document, now)) {
    const std::uint8_t level = notice->level == "warn"     ? ViewBanner::kWarn
                               : notice->level == "danger" ? ViewBanner::kDanger
                                                           : ViewBanner::kInfo;
    return ViewBanner{.text = notice->text, .level = level};
  }
  if (auto banner = backup_code_banner(state)) return banner;
  if (const auto* offered = std::get_if<launcher_update::Offered>(&state.update)) {
    return update_banner(state, "Launcher " + offered->version + " is out (you have " + state.launcher_version + ").",
                         "UPDATE THE LAUNCHER", ViewBanner::kInfo);
  }
  return std::nullopt;
}

// "Checked 3 h ago." from the last full check, empty when there was none.
std::string last_check_value(const EngineState& state, std::int64_t now) {
  return state.last_full_check != 0 ? age_text(state.last_full_check, now) : "Never";
}

// Up to the first four items of the first patch note of `version`, else `fallback`.
std::vector<std::string> whats_new(const EngineState& state, std::string_view version,
                                   const std::vector<std::string>& fallback) {
  std::vector<std::string> items;
  for (const auto& note : state.document->notes) {
    if (note.version == version) {
      items = note.items;
      break;
    }
  }
  if (items.empty()) items = fallback;
  if (items.size() > 4) items.resize(4);
  return items;
}

std::string amount_with_speed(const JobProgress& job) {
  std::string text = amount_text(job.done_bytes, job.total_bytes);
  if (job.speed > 0) text += with(kDot, speed_text(job.speed));
  return text;
}

std::uint64_t sum_of(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The build's files that don't stand as recorded: to fetch, or to read first.
std::uint64_t files_not_as_recorded(const RemoteBuild& target) {
  return sum_of(target.fetch_files, target.check_files);
}

// What a run does with the files of the build that stand in the folder at their listed sizes but
// not as recorded (copied, restored, touched by a sync tool, their records lost): "…: they’re read
// first (114 MB) and downloaded only if they don’t match the server’s checksums."
std::string read_first_text(const RemoteBuild& target) {
  const bool one = target.check_files == 1;
  return with(one ? ": it" : ": they", kApostrophe) + (one ? "s" : "re") + " read first (" +
         size_text(target.check_bytes) + ") and downloaded only if " + (one ? "it doesn" : "they don") +
         with(kApostrophe, "t match the server") + std::string(kApostrophe) + "s checksums.";
}

// "3,012 files aren’t as the launcher recorded them" with `lead` before the count ("Another ").
std::string not_as_recorded_text(std::uint64_t n, std::string_view lead, bool say_files) {
  const bool one = n == 1;
  return std::string(lead) + grouped_number_text(n) + (say_files ? (one ? " file" : " files") : "") +
         with(one ? " isn" : " aren", kApostrophe) + "t as the launcher recorded " + (one ? "it" : "them");
}

// ---- Screens ------------------------------------------------------------------------------

void starting(MainView& v) {
  v.eyebrow = "STARTING";
  v.heading = "One moment";
  v.line = "Checking for news and for your saved sign-in.";
  v.primary = disabled_button(with("CHECKING", kEllipsis));
  v.last_check = {kUnknownValue};
}

void sign_in(MainView& v, const EngineState& state, std::int64_t now) {
  v.eyebrow = "SIGN IN";
  v.heading = "Sign in to play";
  v.line = "Sign in with your Vantor account. No account yet? Anyone can make one.";
  v.last_check = {"Sign in first"};
  v.panel = panel::SignInForm{replace_clock(state.message, clock_text(state.locked_until, now))};
  if (auto channel = find_channel(*state.document, state.settings.channel);
      channel && !channel->second.version.empty()) {
    v.detail = "Build " + channel->second.version;
  }
  const bool locked_out = now < 0 || static_cast<std::uint64_t>(now) < state.locked_until;
  const bool closed = state.document->maintenance.on && state.document->maintenance.block_login;
  if (state.busy) {
    v.primary = disabled_button(with("SIGNING IN", kEllipsis));
  } else if (locked_out || closed) {
    v.primary = disabled_button("SIGN IN");
  } else {
    v.primary = primary_button("SIGN IN", UiAction::SignIn);
  }
  if (!state.busy && state.ban) {
    const BanInfo& ban = *state.ban;
    v.eyebrow = with("BANNED", kDot) + ban_until_text(ban.until);
    v.eyebrow_tone = Tone::Danger;
    v.heading = ban.machine ? "This computer is banned" : "This account is banned";
    const std::optional<std::string> appeal =
        ban.appeal == BanInfo::Appeal::None ? appeal_link(*state.document) : std::nullopt;
    const bool can_appeal = appeal.has_value();
    std::string line = ban.machine ? "The ban is on this computer, whatever account signs in. " : "";
    if (ban.appeal == BanInfo::Appeal::Pending) {
      line += "Your appeal is in and is being looked at.";
    } else if (ban.appeal == BanInfo::Appeal::Denied) {
      line += "Your appeal was looked at and denied; the ban stands.";
    } else if (can_appeal) {
      line += "You can appeal once, on the support page.";
    }
    line = trimmed(line);
    if (line.empty()) line = ban.until ? "It ends on " + date_text(*ban.until) + "." : "It has no end date.";
    v.line = std::move(line);
    v.panel = panel::SignInForm{};
    v.detail = ban.reason.empty() ? "No reason was given." : "Reason: " + ban.reason;
    if (appeal) v.link = ViewAction{"APPEAL ON THE SUPPORT PAGE", request::OpenLink{*appeal}};
  }
  code_step_texts(v, state, now);
}

void install(MainView& v, const EngineState& state, const std::string& files) {
  v.eyebrow = "READY TO INSTALL";
  v.heading = "Install Vantor";
  const std::string checked_as_it_lands = "Every file is checked against the server as it lands.";
  std::uint64_t needs = state.remote_build ? state.remote_build->fetch_bytes : state.installed_size;
  bool up_to = false;
  if (state.remote_build) {
    const RemoteBuild& target = *state.remote_build;
    v.line = "Build " + target.version + with(kDot, size_text(target.total_size)) +
             with(kDot, file_count_text(target.file_count)) + ". ";
    if (target.check_files != 0) {
      // The folder holds files of the build already (copied in, or records lost).
      const bool one = target.check_files == 1;
      v.line += grouped_number_text(target.check_files) + (one ? " of them is" : " of them are") +
                " in this folder already" + read_first_text(target);
      if (target.check_files < target.file_count) v.line += " The rest are checked as they land.";
      needs = sum_of(needs, target.check_bytes);
      up_to = true;
    } else {
      v.line += checked_as_it_lands;
    }
  } else {
    v.line = checked_as_it_lands;
  }
  v.detail = state.interrupted ? with("Picks up where it stopped", kDot) + "downloads over HTTPS"
                               : "Downloads from the game server over HTTPS";
  v.primary = state.busy ? disabled_button(with("CHECKING", kEllipsis)) : primary_button("INSTALL", UiAction::Install);
  const std::string folder = state.install_dir.string();
  v.panel = panel::Folder{
      .path = folder,
      .needs_text = (up_to ? "Needs up to " : "Needs ") + size_text(needs),
      .free_text = free_space_text(state.free_space_place, state.free_space.has_value(), state.free_space.value_or(0)),
      .short_of_space = false};
  v.files = {files};
  v.checked = {"0"};
  v.damaged = {"0"};
  v.last_check = {"Not installed"};
}

void preparing(MainView& v, const std::string& files) {
  v.eyebrow = "GETTING READY";
  v.heading = with("Checking what", kApostrophe) + "s needed";
  v.line = with("Fetching the signed file list and comparing it with what", kApostrophe) + "s on this PC.";
  v.primary = disabled_button(with("CHECKING", kEllipsis));
  v.files = {files};
  v.checked = {"0"};
  v.damaged = {"0"};
  v.last_check = {kUnknownValue};
}

// While the game's files go to another folder: where to, and that PLAY waits for the last one.
void moving(MainView& v, const EngineState& state, std::int64_t now, const std::string& files) {
  const std::string to = state.moving_to.string();
  v.eyebrow = "MOVING THE GAME";
  if (state.move_cut_short) {
    v.heading = "Finishing a move";
    v.line = "A move to " + to + " was cut short. The launcher finishes it, or puts the game back where it was.";
  } else {
    v.heading = "Moving the game";
    v.line = with("The game", kApostrophe) + "s files are going to " + to + ". You can play once every file is there.";
    v.detail = "From " + state.install_dir.string();
  }
  v.primary = disabled_button(with("MOVING", kEllipsis));
  v.files = {files};
  v.checked = {grouped_number_text(state.installed_files)};
  v.damaged = {"0"};
  v.last_check = {last_check_value(state, now)};
}

// While a move cut short waits for a folder that holds the game, or part of it: nothing can be
// installed, checked or started until it is back, or the player gives it up (IT'S GONE asks first).
// The line is the settle's own sentence: why that folder can't be used, and what to do.
// The way out of a move's wait: IT'S GONE for a folder that isn't at its name, FORGET THAT FOLDER
// for one that is there but can't be used.
std::string forget_button_label(const MoveWait& wait) {
  return wait.folder_gone() ? with("IT", kApostrophe) + "S GONE" : "FORGET THAT FOLDER";
}

void waiting_for_folder(MainView& v, const MoveWait& wait, const std::string& files) {
  using Why = SettledMove::WaitReason;
  v.eyebrow = with("WAITING FOR THE GAME", kApostrophe) + "S FOLDER";
  v.eyebrow_tone = Tone::Warn;
  const std::string folder = with("The game", kApostrophe) + "s folder ";
  switch (wait.why) {
    case Why::Refused:
      v.heading = folder + with("isn", kApostrophe) + "t safe to use";
      break;
    case Why::Different:
    case Why::Link:
      v.heading = folder + with("isn", kApostrophe) + "t at its place";
      break;
    case Why::LeftBehind:
    case Why::None:
      v.heading = folder + with("can", kApostrophe) + "t be used now";
      break;
    case Why::Missing:
    case Why::Unreachable:
      v.heading = folder + with("can", kApostrophe) + "t be reached";
      break;
  }
  v.line = wait.text;
  v.detail = "Nothing is downloaded while it waits.";
  v.primary = disabled_button(with("WAITING FOR THE FOLDER", kEllipsis));
  v.buttons = {{forget_button_label(wait), request::AskForgetWaitedFolder{}}};
  v.files = {files};
  v.checked = {kUnknownValue};
  v.damaged = {kUnknownValue};
  v.last_check = {kUnknownValue};
}

// The screens a waiting move replaces: those that would offer to install, check or start the
// game. A sign-in, a start-up, a launcher update and a move under way keep theirs.
bool shows_move_wait(const EngineState& state) {
  if (!state.move_wait || state.moving) return false;
  switch (state.screen) {
    case Screen::Starting:
    case Screen::SignIn:
    case Screen::SelfUpdate:
    case Screen::Playing:
      return false;
    default:
      return true;
  }
}

// "09:05:12" on the player's clock.
std::string time_of_day(std::int64_t unix_seconds, std::int64_t utc_offset) {
  const std::int64_t second = ((unix_seconds + utc_offset) % 86400 + 86400) % 86400;
  return two_digits(second / 3600) + ":" + two_digits(second % 3600 / 60) + ":" + two_digits(second % 60);
}

// What the look the player asked for on this page found, when it still stands (a look that found
// what the page said already says so, or the page would look the same before and after it); while
// it runs, that it runs. `found` says what it found, `same` whether that is what the page said
// before. None before the first look, and once the page shows what another look found.
std::optional<panel::Bullets> look_panel(const PlayerLook& look, bool found_stands, std::string_view done,
                                         std::string_view running, std::string found) {
  if (look.running) return panel::Bullets{with(running, kEllipsis), {}};
  if (look.ended_at == 0 || !found_stands) return std::nullopt;
  return panel::Bullets{std::string(done) + " AT " + time_of_day(look.ended_at, look.utc_offset), {std::move(found)}};
}

// CHECK AGAIN's look at what others can change, while it finds what the page says.
std::optional<panel::Bullets> check_again_panel(const EngineState& state, const OpenFinding& found) {
  return look_panel(state.look, state.look.open == found, "CHECKED AGAIN", "CHECKING AGAIN",
                    state.look.same ? "Nothing has changed since the check before." : "What it found is said above.");
}

// LOOK AGAIN's look at a lost game folder, by what it found.
std::optional<panel::Bullets> folder_look_panel(const EngineState& state) {
  const PlayerLook& look = state.look;
  const std::string nothing = " Nothing was downloaded.";
  if (look.running) return look_panel(look, false, "", "LOOKING AGAIN", "");
  std::string found;
  switch (look.folder) {
    case GameFolderFinding::Missing:
      found = look.same ? with("The folder still isn", kApostrophe) + "t there."
                        : with("The folder isn", kApostrophe) + "t there now.";
      break;
    case GameFolderFinding::Unreachable:
      found = look.same ? with("The folder still can", kApostrophe) + "t be opened."
                        : with("The folder can", kApostrophe) + "t be opened now.";
      break;
    case GameFolderFinding::Different:
      found = look.same ? with("The folder there still isn", kApostrophe) + "t the one that held the game."
                        : "A folder is there now, but not the one that held the game.";
      break;
    case GameFolderFinding::CantTell:
      found = state.game_folder_empty
                  ? (look.same ? "The folder is still empty." : "The folder is there now, empty.")
                  : (look.same ? "The folder still holds none of the game" + with(kApostrophe, "s files.")
                               : "The folder is there now, with none of the game" + with(kApostrophe, "s files."));
      break;
    case GameFolderFinding::NotKnown:
    case GameFolderFinding::Same:
      return std::nullopt;
  }
  return look_panel(look, look.folder == state.game_folder, "LOOKED AGAIN", "LOOKING AGAIN", found + nothing);
}

// What an install into a folder that holds nothing of the game downloads, as its sentence says it:
// the whole game, with the build's size where the file list has told it.
std::string whole_game_text(const EngineState& state) {
  if (state.remote_build && state.remote_build->total_size != 0) {
    return "the whole game, " + size_text(state.remote_build->total_size) + ",";
  }
  return "the whole game";
}

// The install folder isn't there (the drive that holds the game isn't connected), or a folder
// without the launcher's mark and records is at its name (the drive's empty mount point, or the
// game's folder with its records deleted), or a folder the launcher knows nothing of holds nothing
// of the game (an earlier launcher's folder on a drive that is out): the main button looks again
// and fetches nothing; the choices beside it say what they do, and what they download.
void lost_game_folder(MainView& v, const EngineState& state, const std::string& files) {
  const std::string folder = state.install_dir.string();
  v.eyebrow_tone = Tone::Warn;
  v.detail = "Nothing is downloaded until you choose.";
  v.primary = state.busy || state.look.running ? disabled_button(with("CHECKING", kEllipsis))
                                               : primary_button("LOOK AGAIN", request::LookAgain{});
  const ViewAction change_folder{"CHANGE FOLDER", request::PickFolder{.moves = false}};
  const std::string connect =
      " If the game is on a drive that isn" + with(kApostrophe, "t connected, connect it, then press LOOK AGAIN.");
  if (state.game_folder == GameFolderFinding::Different && state.game_folder_empty) {
    v.eyebrow = with("NOT THE GAME", kApostrophe) + "S FOLDER";
    v.heading = "The folder there is empty";
    v.line = "Vantor was installed in " + folder + ", but the folder there now is empty: it has neither the launcher" +
             std::string(kApostrophe) + "s mark nor any of the game" + with(kApostrophe, "s files.") + connect +
             " INSTALL AGAIN HERE downloads " + whole_game_text(state) + " into this folder instead.";
    v.buttons = {{"INSTALL AGAIN HERE", request::InstallAfresh{}}, change_folder};
  } else if (state.game_folder == GameFolderFinding::Different) {
    v.eyebrow = with("NOT THE GAME", kApostrophe) + "S FOLDER";
    v.heading = with("This isn", kApostrophe) + "t the game" + with(kApostrophe, "s folder");
    v.line = "Vantor was installed in " + folder + ", but the folder there now has neither the launcher" +
             std::string(kApostrophe) + "s mark nor its records." + connect +
             " If the game is in this folder, USE THIS FOLDER checks the files there and fetches what is missing.";
    v.buttons = {{"USE THIS FOLDER", request::InstallAfresh{}}, change_folder};
  } else if (state.game_folder == GameFolderFinding::CantTell) {
    // Nothing tells whether the game was ever here: an earlier launcher kept no memory of it.
    v.eyebrow = state.game_folder_empty ? with("THE GAME", kApostrophe) + "S FOLDER IS EMPTY"
                                        : with("THE GAME ISN", kApostrophe) + "T IN ITS FOLDER";
    v.heading = state.game_folder_empty ? with("The game", kApostrophe) + "s folder is empty"
                                        : with("The game isn", kApostrophe) + "t in its folder";
    v.line = with("Vantor", kApostrophe) + "s folder is " + folder + ", which " +
             (state.game_folder_empty ? std::string("is empty now.")
                                      : "holds none of the game" + with(kApostrophe, "s files now.")) +
             connect + " INSTALL HERE downloads " + whole_game_text(state) + " into this folder instead.";
    v.buttons = {{"INSTALL HERE", request::InstallAfresh{}}, change_folder};
  } else {
    v.eyebrow = with("THE GAME", kApostrophe) + "S FOLDER IS MISSING";
    v.heading = with("The game", kApostrophe) + "s folder isn" + with(kApostrophe, "t there");
    v.line = with("Vantor", kApostrophe) + "s folder is " + folder + ", which " +
             (state.game_folder == GameFolderFinding::Unreachable ? with("can", kApostrophe) + "t be opened now"
                                                                  : with("isn", kApostrophe) + "t there now");
    if (state.game_folder_above_missing) {
      // No install makes the folders above a folder the player chose: only another place helps. The
      // folder above is named by where it stands: its path is most of the one said just before.
      v.line += ", nor is the folder it" + with(kApostrophe, "s in. If it") + std::string(kApostrophe) +
                "s on a drive, connect the drive, then press LOOK AGAIN. CHANGE FOLDER installs the game somewhere "
                "else.";
      v.buttons = {change_folder};
    } else {
      // Again only where the launcher remembers the game there: a folder chosen and never installed in
      // is installed here for the first time.
      const std::string install_here = state.game_folder_remembered ? "INSTALL AGAIN HERE" : "INSTALL HERE";
      v.line += ". If it" + with(kApostrophe, "s on a drive, connect the drive, then press LOOK AGAIN. ") +
                install_here + " downloads " + whole_game_text(state) + " into that folder instead.";
      v.buttons = {{install_here, request::InstallAfresh{}}, change_folder};
    }
  }
  if (auto look = folder_look_panel(state)) v.panel = std::move(*look);
  v.files = {files};
  v.checked = {kUnknownValue};
  v.damaged = {kUnknownValue};
  v.last_check = {kUnknownValue};
}

// The screens a lost game folder replaces: those that would offer to install or start the game.
bool shows_lost_folder(const EngineState& state) {
  if (!game_folder_lost(state.game_folder) || state.moving) return false;
  switch (state.screen) {
    case Screen::Install:
    case Screen::Update:
    case Screen::Ready:
    case Screen::ErrorServer:
    case Screen::ErrorDisk:
    case Screen::ErrorDamaged:
      return true;
    default:
      return false;
  }
}

void downloading(MainView& v, const EngineState& state, bool paused, bool has_tray, const std::string& files) {
  const JobProgress& job = state.job;
  const std::uint8_t percent = job_percent(job);
  v.eyebrow = with(paused ? "PAUSED" : "DOWNLOADING", kDot) + std::to_string(percent) + "%";
  v.heading = paused ? "Paused" : "Downloading";
  if (paused) {
    v.line = "Nothing is lost. Resume picks up where it stopped.";
  } else if (has_tray) {
    v.line = "You can close this window. The download carries on from the tray.";
  } else {
    v.line = "You can minimise this window. The download carries on.";
  }
  ViewProgress progress{.tone = paused ? Tone::Muted : Tone::Accent, .percent = percent};
  if (paused) {
    progress.amount_text = amount_text(job.done_bytes, job.total_bytes) + " downloaded";
    if (!job.current.empty()) {
      progress.file_text = job.current + with(kDot, "stopped at ") + std::to_string(job.current_percent) + "%";
    }
  } else {
    progress.amount_text = amount_with_speed(job);
    if (job.time_left) progress.amount_text += with(kDot, "about ") + duration_text(*job.time_left) + " left";
    progress.file_text = job.current;
  }
  progress.count_text = grouped_number_text(job.files_done) + " of " + file_count_text(job.listed_files);
  v.progress = std::move(progress);
  if (paused) {
    v.primary = primary_button("RESUME", UiAction::Resume);
    v.buttons = {{"CANCEL", UiAction::Cancel}};
  } else {
    v.primary = {.label = "PAUSE", .look = ViewButton::kSecondary, .action = UiAction::Pause};
  }
  // Files that were given up on so far: a download pass counts arrivals that failed their
  // checks only once it gives up on them.
  const auto failed = std::ranges::count_if(
      job.files, [](const vantor::FileRow& row) { return std::holds_alternative<row_state::Failed>(row.state); });
  v.files = {files};
  v.checked = {grouped_number_text(job.files_done)};
  v.damaged = {grouped_number_text(static_cast<std::uint64_t>(failed))};
  v.last_check = {"As each file lands"};
}

void verifying(MainView& v, const EngineState& state, const std::string& files) {
  const JobProgress& job = state.job;
  std::uint8_t percent = 0;
  if (job.bytes_to_scan != 0) {
    percent =
        percent_of(std::min(1.0, static_cast<double>(job.bytes_scanned) / static_cast<double>(job.bytes_to_scan)));
  } else if (job.files_to_scan != 0) {
    percent = percent_of(static_cast<double>(job.files_scanned) / static_cast<double>(job.files_to_scan));
  }
  v.eyebrow = with("CHECKING FILES", kDot) + std::to_string(percent) + "%";
  v.heading = "Checking files";
  v.line = with("Each file", kApostrophe) + "s checksum is compared with the server" + std::string(kApostrophe) +
           "s list, so nothing broken gets played.";
  v.progress =
      ViewProgress{.amount_text = amount_text(job.bytes_scanned, job.bytes_to_scan) + " read",
                   .file_text = job.current,
                   .count_text = grouped_number_text(job.files_scanned) + " of " + file_count_text(job.files_to_scan) +
                                 " checked" + std::string(kDot) + grouped_number_text(job.files_to_fetch) + " damaged",
                   .tone = Tone::Accent,
                   .percent = percent};
  v.primary = disabled_button(with("CHECKING", kEllipsis));
  v.files = {files};
  v.checked = {grouped_number_text(job.files_scanned)};
  v.damaged = job.files_to_fetch != 0 ? ViewStat{grouped_number_text(job.files_to_fetch), Tone::Warn} : ViewStat{"0"};
  v.last_check = {"Running now"};
}

void repairing(MainView& v, const EngineState& state, const std::string& files) {
  const JobProgress& job = state.job;
  std::uint64_t n = 0;
  std::uint64_t m = 0;
  for (const auto& row : job.files) {
    if (!std::holds_alternative<row_state::Failed>(row.state)) ++n;
    if (std::holds_alternative<row_state::Waiting>(row.state) ||
        std::holds_alternative<row_state::Downloading>(row.state)) {
      ++m;
    }
  }
  n = std::max<std::uint64_t>(n, 1);
  m = std::max<std::uint64_t>(m, 1);
  const bool one = n == 1;
  v.eyebrow = with("REPAIRING", kDot) + std::to_string(n) + (one ? " FILE" : " FILES");
  v.eyebrow_tone = Tone::Warn;
  v.heading = "Fixing " + std::to_string(n) + (one ? " damaged file" : " damaged files");
  v.line = with(one ? "It didn" : "They didn", kApostrophe) + "t match the server" + std::string(kApostrophe) +
           "s checksum, so " + (one ? with("it", kApostrophe) + "s" : with("they", kApostrophe) + "re") +
           " downloading again (" + size_text(job.bytes_to_fetch) + ").";
  v.progress = ViewProgress{.amount_text = amount_with_speed(job), .tone = Tone::Warn, .percent = job_percent(job)};
  v.panel = panel::FileList{file_status_list(job.files)};
  v.primary = disabled_button(with("REPAIRING", kEllipsis));
  v.files = {files};
  v.checked = {files};
  v.damaged = {std::to_string(m) + with(kDot, "FIXING"), Tone::Warn};
  v.last_check = {"Just now"};
}

// "Installed in /home/rook/Games/Vantor · 7.42 GB".
std::string installed_in(const EngineState& state) {
  return "Installed in " + state.install_dir.string() + std::string(kDot) + size_text(state.installed_size);
}

// What the job that stopped on the problem screen changed: never "nothing" when it changed a
// thing.
std::string problem_changes(const EngineState& state) {
  return state.problem_changes.empty() ? "Nothing was changed on this PC" : state.problem_changes;
}

// The way out where only another place for the game helps: the game moves there when it is
// installed, else the launcher is pointed there.
ViewButton another_place_button(const EngineState& state) {
  return state.installed ? primary_button("MOVE VANTOR", request::PickFolder{.moves = true})
                         : primary_button("CHANGE FOLDER", request::PickFolder{.moves = false});
}

// The screens a finding of what others can change replaces: none that says ready, none that
// offers a run the finding would stop (REPAIR or UPDATE stop at another user's folder every time;
// a folder of the player's own they close). A job under way and the game running keep theirs.
bool shows_open_to_others(const EngineState& state) {
  if (state.open_to_others.empty()) return false;
  switch (state.screen) {
    case Screen::Ready:
    case Screen::Problem:
      return true;
    case Screen::Update:
      // The player's own folder or file: the repair the page offers closes it.
      return state.open_to_others.kind != OpenFinding::Kind::OwnFolder &&
             state.open_to_others.kind != OpenFinding::Kind::OwnFile;
    default:
      return false;
  }
}

// Others can change what the game reads, as a check found: the page says what, whose it is, and
// offers only what helps. The game isn't started (online and offline alike) while it stands.
void open_to_others(MainView& v, const EngineState& state, std::int64_t now, const std::string& files) {
  using Kind = OpenFinding::Kind;
  const OpenFinding& found = state.open_to_others;
  v.eyebrow = "NOT SAFE TO START";
  if (!state.installed_version.empty()) v.eyebrow += with(kDot, "BUILD ") + state.installed_version;
  v.eyebrow_tone = Tone::Danger;
  switch (found.kind) {
    case Kind::TheirFolder:
      v.heading = with("Another user", kApostrophe) + "s folder is in the game";
      break;
    case Kind::TheirFile:
      v.heading = with("Another user", kApostrophe) + "s file is in the game";
      break;
    case Kind::TheirLink:
      v.heading = with("Another user", kApostrophe) + "s link is in the game";
      break;
    case Kind::TooDeep:
      v.heading = "A folder lies too deep to check";
      break;
    case Kind::Drive:
      v.heading = "This drive lets others change the game";
      break;
    case Kind::Around:
      v.heading = with("Others can change the game", kApostrophe) + "s folder";
      break;
    case Kind::Link:
      v.heading = with("A link is among the game", kApostrophe) + "s folders";
      break;
    case Kind::OwnFile:
      v.heading = "Others can change a file of yours";
      break;
    case Kind::OwnFolder:
    case Kind::None:
      v.heading = "Others can change the game";
      break;
  }
  v.line = found.text;
  if (state.screen == Screen::Problem) {
    v.detail = problem_changes(state);
  } else if (state.installed) {
    v.detail = installed_in(state);
  }
  v.link.reset();
  v.buttons.clear();
  v.panel = {};
  if (state.busy) {
    v.primary = disabled_button(with("CHECKING", kEllipsis));
  } else if (found.kind == Kind::OwnFolder || found.kind == Kind::OwnFile || found.kind == Kind::None) {
    v.primary = primary_button("VERIFY FILES", UiAction::Verify);
  } else if (found.movable() && found.can_set_aside) {
    v.primary = primary_button("SET IT ASIDE", UiAction::SetAside);
    // A link on the way to the game's files is removed by a repair, which its sentence names: the
    // page offers it there, and only there (offline, the repair says it needs the server).
    if (found.kind == Kind::Link && found.repair_removes &&
        (state.screen == Screen::Update || state.screen == Screen::Ready)) {
      v.buttons = {{"REPAIR", UiAction::Install}};
    }
  } else if (found.kind == Kind::TooDeep || found.kind == Kind::Link) {
    // The player takes the folder away in their own file manager; the check then runs again, and
    // shows that it looked.
    v.primary = primary_button("CHECK AGAIN", request::LookAgain{.with_service = true});
    v.buttons = {{"OPEN FOLDER", UiAction::OpenInstallFolder}};
    if (auto look = check_again_panel(state, found)) v.panel = std::move(*look);
  } else {
    // Only its owner, the drive's mount options or another folder help: the check runs again on
    // request, and the page goes once it no longer finds it. A move starts from the install folder
    // as it is, which a folder around it that others can change refuses: only another folder helps.
    v.primary = found.kind == Kind::Around ? primary_button("CHANGE FOLDER", request::PickFolder{.moves = false})
                                           : another_place_button(state);
    v.buttons = {{"CHECK AGAIN", request::LookAgain{.with_service = true}}};
    if (auto look = check_again_panel(state, found)) v.panel = std::move(*look);
  }
  v.files = {files};
  v.checked = {grouped_number_text(state.installed_files)};
  v.damaged = {"0"};
  v.last_check = {state.installed ? last_check_value(state, now) : "Not installed"};
}

// The game wasn't started, and why: the page says what stops it and offers what helps, never
// "Ready to play" nor the page it was pressed on, whose buttons the sentence doesn't name.
// `play_again` is the start that page offered.
void not_started(MainView& v, const EngineState& state, const launch_notice::Failed& failed,
                 const ViewAction& play_again) {
  v.eyebrow = "NOT STARTED" + with(kDot, "BUILD ") + state.installed_version;
  v.eyebrow_tone = Tone::Danger;
  v.heading = with("Vantor didn", kApostrophe) + "t start";
  v.line = failed.text;
  v.detail = installed_in(state);
  v.panel = {};
  switch (failed.cure) {
    case StartCure::Verify:
      v.link.reset();
      v.primary =
          state.busy ? disabled_button(with("CHECKING", kEllipsis)) : primary_button("VERIFY FILES", UiAction::Verify);
      break;
    case StartCure::Move:
      // The drive's mount options may change meanwhile: PLAY tries again.
      v.link.reset();
      v.primary = another_place_button(state);
      v.buttons = {play_again};
      break;
    case StartCure::PlayAgain:
      v.primary = state.busy ? disabled_button(with("CHECKING", kEllipsis))
                             : primary_button(play_again.label, std::get<UiAction>(play_again.action));
      break;
  }
}

void ready(MainView& v, const EngineState& state, std::int64_t now, const std::string& files) {
  const bool playing = state.screen == Screen::Playing;
  const bool offline = state.offline;
  v.eyebrow = with(playing ? "PLAYING" : offline ? "OFFLINE" : "READY", kDot) + "BUILD " + state.installed_version;
  v.eyebrow_tone = offline && !playing ? Tone::Warn : Tone::Ok;
  v.heading = playing ? "Vantor is running" : "Ready to play";
  if (playing) {
    v.line = "The launcher waits here and comes back when you close the game.";
  } else if (offline) {
    v.line = with("The server isn", kApostrophe) + "t answering, so updates can" + std::string(kApostrophe) +
             "t be checked. You can still play offline; online play needs a connection.";
  } else {
    std::string checked;
    if (state.last_full_check != 0) {
      std::string age = age_text(state.last_full_check, now);
      if (!age.empty() && age[0] >= 'A' && age[0] <= 'Z') age[0] = static_cast<char>(age[0] - 'A' + 'a');
      checked = "Checked " + age + ".";
    }
    v.line = trimmed("All " + file_count_text(state.installed_files) + " match the server. " + checked);
  }
  const std::vector<std::string> target_notes =
      state.remote_build && state.remote_build->version == state.installed_version ? state.remote_build->notes
                                                                                   : std::vector<std::string>{};
  if (auto items = whats_new(state, state.installed_version, target_notes); !items.empty()) {
    v.panel = panel::Bullets{with("WHAT", kApostrophe) + "S NEW IN " + state.installed_version, std::move(items)};
  }
  const auto* ended = std::get_if<launch_notice::Ended>(&state.launch);
  if (ended && ended->has_code && ended->failed) {
    v.detail = "Vantor closed with an error (code " + std::to_string(ended->code) + "). If it keeps happening:";
  } else if (ended && !ended->has_code) {
    v.detail = "Vantor closed unexpectedly. If it keeps happening:";
  } else {
    v.detail = installed_in(state);
  }
  if (!playing) v.link = ViewAction{"VERIFY FILES", UiAction::Verify};

  const bool asking = std::holds_alternative<eac_state::Asking>(state.eac);
  if (asking) {
    v.primary = disabled_button(with("WAITING FOR PERMISSION", kEllipsis));
  } else if (playing) {
    v.primary = disabled_button(with("RUNNING", kEllipsis));
  } else if (state.busy) {
    v.primary = disabled_button(with("CHECKING", kEllipsis));
  } else if (offline) {
    v.primary = primary_button("PLAY OFFLINE", UiAction::PlayOffline);
  } else {
    v.primary = primary_button("PLAY", UiAction::Play);
  }

  if (asking) {
    v.heading = "Allow Easy Anti-Cheat";
    v.line =
        "Vantor uses Easy Anti-Cheat on its official servers. The system now asks once for permission to install "
        "its service, with your password: the step copies Epic\xE2\x80\x99s setup into a protected folder and "
        "runs it from there. Allow it. It is not asked again.";
  } else if (auto failed = eac_install_failed_message(state.eac); failed && !offline && !playing) {
    v.eyebrow_tone = Tone::Warn;
    v.detail = *failed;
    v.buttons = {{"PLAY OFFLINE", UiAction::PlayOffline}};
    if (std::holds_alternative<eac_state::Blocked>(state.eac)) {
      v.eyebrow = "REPAIR NEEDED" + with(kDot, "BUILD ") + state.installed_version;
      v.heading = "Easy Anti-Cheat needs a repair";
      v.line = with("Its files didn", kApostrophe) +
               "t pass the check that comes before every online start, so Vantor wasn" + std::string(kApostrophe) +
               "t started. VERIFY FILES reads every file again and downloads what is wrong.";
      v.link.reset();
      if (!state.busy) v.primary = primary_button("VERIFY FILES", UiAction::Verify);
    }
  }
  if (offline && !playing) {
    v.buttons = {{"TRY NOW", UiAction::RetryConnection}};
    v.link.reset();
  }
  if (const auto* failed = std::get_if<launch_notice::Failed>(&state.launch); failed && !playing && !asking) {
    not_started(v, state, *failed,
                offline ? ViewAction{"PLAY OFFLINE", UiAction::PlayOffline} : ViewAction{"PLAY", UiAction::Play});
  }
  v.files = {files};
  v.checked = {grouped_number_text(state.installed_files)};
  v.damaged = {"0"};
  v.last_check = {last_check_value(state, now)};
}

void update(MainView& v, const EngineState& state, std::int64_t now, const std::string& files) {
  const RemoteBuild target = state.remote_build.value_or(RemoteBuild{});
  const bool repair = state.installed && state.installed_version == target.version;
  if (repair) {
    const std::uint64_t f = target.fetch_files;
    const std::uint64_t c = target.check_files;
    const std::uint64_t k = files_not_as_recorded(target);
    const bool one = f == 1;
    v.eyebrow = "REPAIR NEEDED";
    v.eyebrow_tone = Tone::Warn;
    if (f == 0 && c != 0) {
      // Only files whose dates or records changed: one read each proves them.
      v.heading = file_count_text(c) + " to check";
      v.line = not_as_recorded_text(c, "", true) + " (copied, restored or touched by another program)" +
               read_first_text(target) + " Nothing else is downloaded.";
    } else {
      // Files to fetch and files only read are two costs: the heading counts each.
      v.heading = c != 0 ? file_count_text(f) + " to fix" + with(kDot, grouped_number_text(c)) + " to check"
                         : (k == 1 ? "1 file needs" : grouped_number_text(k) + " files need") + " to fix";
      v.line = std::string(one      ? "One file"
                           : f == 0 ? "Some files"
                                    : grouped_number_text(f) + " files") +
               " changed or went missing on this PC since the last check. Repair downloads " + (one ? "it" : "them") +
               " again (" + size_text(target.fetch_bytes) + ").";
      if (c != 0) v.line += not_as_recorded_text(c, " Another ", false) + read_first_text(target);
    }
    v.detail = "You have " + state.installed_version;
    v.primary = primary_button("REPAIR", UiAction::Install);
    v.buttons = {{"PLAY OFFLINE", UiAction::PlayOffline}};
  } else {
    const bool rollback = state.installed && compare_versions(target.version, state.installed_version) < 0;
    const bool unfinished = state.interrupted && !state.installed;
    v.eyebrow = with("UPDATE", kDot) + target.version;
    v.heading = unfinished ? "Update not finished" : rollback ? "Back to build " + target.version : "Update available";
    const std::string note = !target.required ? "You can update now or later."
                             : rollback       ? "Online play needs that build."
                                              : "Online play needs the new build.";
    const std::string size = size_text(target.fetch_bytes);
    const std::string changed = file_count_text(target.fetch_files);
    // Files of the build that stand here already but not as recorded: how much is read first.
    const std::string read_first =
        target.check_files != 0
            ? not_as_recorded_text(target.check_files, "Another ", false) + read_first_text(target) + " "
            : "";
    if (unfinished) {
      v.line = "Build " + target.version + with(kDot, size) + " left" + with(kDot, changed) +
               ". It picks up where it stopped." + (read_first.empty() ? "" : " " + trimmed(read_first));
    } else if (rollback) {
      v.line = "Build " + state.installed_version + " was taken back; " + target.version + " is the current one. " +
               size + with(kDot, changed) + " changed. " + read_first + note;
    } else {
      v.line = "Build " + target.version + with(kDot, size) + with(kDot, changed) + " changed. " + read_first + note;
    }
    if (auto items = whats_new(state, target.version, target.notes); !items.empty()) {
      v.panel = panel::Bullets{
          rollback ? "IN BUILD " + target.version : with("WHAT", kApostrophe) + "S NEW IN " + target.version,
          std::move(items)};
    }
    if (!state.installed_version.empty()) v.detail = "You have " + state.installed_version;
    v.primary = state.busy ? disabled_button(with("CHECKING", kEllipsis)) : primary_button("UPDATE", UiAction::Install);
    if (state.installed) {
      v.buttons = {target.required ? ViewAction{"PLAY OFFLINE", UiAction::PlayOffline}
                                   : ViewAction{"PLAY", UiAction::Play}};
    }
  }
  if (state.installed) {
    // The start this page offers: online only on an update the player may leave for later.
    const bool plays_online = state.installed_version != target.version && !target.required;
    if (!state.open_to_others.empty()) {
      // The game isn't started while others can change its files; the run closes the folder, and
      // so does VERIFY FILES, which the sentence names.
      v.detail = state.open_to_others.text;
      v.buttons.clear();
      v.link = ViewAction{"VERIFY FILES", UiAction::Verify};
    } else if (const auto* failed = std::get_if<launch_notice::Failed>(&state.launch)) {
      // PLAY or PLAY OFFLINE pressed here and refused: the page of its own, as from the ready page.
      const ViewAction play_again =
          v.buttons.empty() ? ViewAction{"PLAY OFFLINE", UiAction::PlayOffline} : v.buttons.front();
      v.buttons.clear();
      not_started(v, state, *failed, play_again);
    } else if (auto refused = eac_install_failed_message(state.eac); refused && plays_online) {
      // Only an online start meets Easy Anti-Cheat; the page offers what its sentence names.
      v.detail = *refused;
      if (std::holds_alternative<eac_state::Declined>(state.eac)) {
        v.buttons.push_back({"PLAY OFFLINE", UiAction::PlayOffline});
      } else {
        v.link = ViewAction{"VERIFY FILES", UiAction::Verify};
      }
    }
  }
  v.files = {target.check_files == 0
                 ? files + with(kDot, grouped_number_text(target.fetch_files)) + " changed"
                 : files + with(kDot, grouped_number_text(files_not_as_recorded(target))) + " to check"};
  v.damaged = {"0"};
  v.last_check = {last_check_value(state, now)};
  if (!repair) {
    v.checked = {grouped_number_text(state.installed_files)};
    return;
  }
  // Of this build, only the files that stand as recorded were checked; the last full check says
  // nothing of the others (a copy made by hand holds records that no check of it made).
  const std::uint64_t as_recorded = target.file_count - std::min(target.file_count, files_not_as_recorded(target));
  v.checked = {grouped_number_text(as_recorded)};
  if (as_recorded == 0 && target.check_files != 0) v.last_check = {"Not since changed"};
}

void error_server(MainView& v, const EngineState& state, const std::string& files) {
  const JobProgress& job = state.job;
  v.eyebrow = with("CAN", kApostrophe) + "T REACH THE SERVER";
  v.eyebrow_tone = Tone::Danger;
  const std::string error = job.retry_error.empty() ? "No answer" : job.retry_error;
  const std::string attempt = error + with(kDot, ordinal_text(std::uint64_t{job.attempt} + 1)) + " try";
  const bool downloading = job.total_bytes != 0;
  const std::uint8_t percent = job_percent(job);
  if (downloading) {
    v.heading = "Download stopped";
    v.line = with("The download server isn", kApostrophe) + "t answering. Your " + std::to_string(percent) +
             "% is kept, and the launcher tries again by itself" + (job.retry_in ? retry_in_text(*job.retry_in) : "") +
             ".";
    v.progress = ViewProgress{.amount_text = amount_text(job.done_bytes, job.total_bytes) + with(kDot, "stopped"),
                              .file_text = attempt,
                              .tone = Tone::Danger,
                              .percent = percent};
  } else {
    v.heading = with("The server isn", kApostrophe) + "t answering";
    v.line = job.retry_in ? with("The launcher can", kApostrophe) +
                                "t get the file list right now. It tries again by itself in " +
                                minutes_seconds_text(*job.retry_in) + "."
                          : with("The launcher can", kApostrophe) +
                                "t get the file list right now. Check your connection, then try again.";
    v.detail = job.attempt >= 1 ? attempt : error;
  }
  v.primary = primary_button("TRY NOW", UiAction::RetryConnection);
  if (std::optional<std::string> status = link_of(state, "status")) {
    v.buttons = {{"SERVER STATUS", request::OpenLink{std::move(*status)}}};
  }
  v.files = {files};
  v.checked = {grouped_number_text(job.files_done)};
  v.damaged = {"0"};
  v.last_check = {downloading ? "As each file lands" : kUnknownValue};
  v.server = {"NOT ANSWERING", Tone::Danger};
}

void error_damaged(MainView& v, const EngineState& state, const std::string& files) {
  const std::size_t k = std::max<std::size_t>(state.damaged_files.size(), 1);
  const std::uint32_t fails = state.damaged_files.empty() ? 3 : state.damaged_files.front().attempts;
  const std::string times = std::to_string(fails);
  v.eyebrow = k <= 1 ? "FILE STILL DAMAGED" : "FILES STILL DAMAGED";
  v.eyebrow_tone = Tone::Danger;
  v.heading = std::to_string(k) + (k == 1 ? " file" : " files") + with(" won", kApostrophe) + "t check out";
  if (state.damaged_files.size() == 1) {
    v.line = state.damaged_files.front().path + " failed its checksum " + times + " times. The server" +
             std::string(kApostrophe) + "s copy may be broken. Send a report and it gets replaced.";
  } else {
    v.line = std::to_string(k) + " files failed their checksums " + times + " times. The server" +
             std::string(kApostrophe) + "s copies may be broken. Send a report and they get replaced.";
  }
  v.panel = panel::FileList{file_status_list(state.job.files)};
  std::visit(
      [&v](const auto& notice) {
        using T = std::decay_t<decltype(notice)>;
        if constexpr (std::is_same_v<T, report_notice::Sending>) {
          v.detail = with("Sending the report", kEllipsis);
          v.primary = disabled_button(with("SENDING", kEllipsis));
        } else if constexpr (std::is_same_v<T, report_notice::Sent>) {
          v.detail = "Report sent. Try again later, once the file is replaced.";
          v.primary = disabled_button("REPORT SENT");
        } else if constexpr (std::is_same_v<T, report_notice::Failed>) {
          v.detail = notice.text;
          v.primary = primary_button("SEND REPORT", UiAction::SendDamagedReport);
        } else {
          v.detail = with("The report holds the log and the file", kApostrophe) + "s checksum, nothing else";
          v.primary = primary_button("SEND REPORT", UiAction::SendDamagedReport);
        }
      },
      state.damaged_report);
  v.buttons = {{"TRY AGAIN", UiAction::Install}, {"OPEN FOLDER", UiAction::OpenInstallFolder}};
  v.files = {files};
  v.checked = {files};
  v.damaged = {std::to_string(k) + with(kDot, "FAILED ") + times + "\xC3\x97", Tone::Danger};
  v.last_check = {"Just now"};
}

void error_disk(MainView& v, const EngineState& state, const std::string& files) {
  const SpaceShortage shortage = state.space_shortage.value_or(SpaceShortage{});
  const std::string folder = state.install_dir.string();
  const std::string& place = state.free_space_place;
  v.eyebrow = "NOT ENOUGH SPACE";
  v.eyebrow_tone = Tone::Danger;
  v.heading = "Not enough disk space";
  v.line = "Vantor needs " + size_text(shortage.needed) + (place.empty() ? "" : " on " + place) +
           with(", and there", kApostrophe) + "s " + size_text(shortage.free) +
           " free. Free up space or pick another " + (place.empty() ? "folder" : "drive") + ".";
  v.panel = panel::Folder{.path = folder,
                          .needs_text = "Needs " + size_text(shortage.needed),
                          .free_text = free_space_text(place, true, shortage.free),
                          .short_of_space = true};
  v.primary = primary_button("CHANGE FOLDER", request::PickFolder{.moves = false});
  v.buttons = {{"TRY AGAIN", UiAction::Install}};
  v.files = {files};
  v.checked = {"0"};
  v.damaged = {"0"};
  v.last_check = {state.installed ? kUnknownValue : "Not installed"};
}

void problem(MainView& v, const EngineState& state, const std::string& files) {
  v.eyebrow = with("CAN", kApostrophe) + "T GO ON";
  v.eyebrow_tone = Tone::Danger;
  v.heading = with("Something isn", kApostrophe) + "t right";
  v.line = state.problem;
  v.detail = problem_changes(state);
  v.primary = primary_button("TRY AGAIN", UiAction::RetryConnection);
  if (state.installed) v.buttons.push_back({"PLAY OFFLINE", UiAction::PlayOffline});
  v.buttons.push_back({"REPORT A BUG", UiAction::ReportBug});
  v.files = {files};
  v.last_check = {kUnknownValue};
  // PLAY OFFLINE pressed here and refused: the page says why, and offers what helps instead.
  if (const auto* failed = std::get_if<launch_notice::Failed>(&state.launch)) {
    v.heading = with("Vantor didn", kApostrophe) + "t start";
    v.line = failed->text;
    if (!state.problem.empty() && state.problem != failed->text) {
      v.panel = panel::Bullets{"WHAT STOPPED THE LAST JOB", {state.problem}};
    }
    v.buttons = {{"REPORT A BUG", UiAction::ReportBug}};
    switch (failed->cure) {
      case StartCure::Verify:
        v.primary = primary_button("VERIFY FILES", UiAction::Verify);
        break;
      case StartCure::Move:
        v.primary = another_place_button(state);
        break;
      case StartCure::PlayAgain:
        v.primary = primary_button("PLAY OFFLINE", UiAction::PlayOffline);
        break;
    }
  }
}

void self_update(MainView& v, const EngineState& state) {
  v.eyebrow = "LAUNCHER UPDATE";
  if (const auto* required = std::get_if<launcher_update::Required>(&state.update)) {
    v.heading = "Updating the launcher";
    v.line = "Version " + required->version +
             " is downloading. It is checked before it replaces this one, then the launcher starts again.";
    v.progress =
        ViewProgress{.amount_text = "Launcher " + state.launcher_version + " \xE2\x86\x92 " + required->version,
                     .tone = Tone::Accent,
                     .percent = required->percent};
    v.primary = disabled_button(with("UPDATING", kEllipsis));
  } else if (const auto* refused = std::get_if<launcher_update::Refused>(&state.update)) {
    v.eyebrow_tone = Tone::Danger;
    v.heading = "The launcher needs an update";
    v.line = refused->text;
    const std::optional<std::string> website = link_of(state, "website");
    v.primary =
        website ? primary_button("OPEN WEBSITE", request::OpenLink{*website}) : primary_button("QUIT", request::Quit{});
    v.buttons = {{"TRY AGAIN", UiAction::RetryConnection}};
  } else {
    v.heading = "Starting again";
    v.line = "The new launcher is in place.";
    v.primary = disabled_button(with("RESTARTING", kEllipsis));
  }
}

}  // namespace

MainView build_main_view(const EngineState& state, std::int64_t now, bool has_tray) {
  MainView v;
  if (state.account) {
    v.account_name = state.account->name;
    v.account_badge = "PLAYER";
  } else {
    v.account_name = "Not signed in";
    v.account_badge = "SIGN IN TO PLAY";
    v.signed_out = true;
    v.nav_locked = true;
  }
  if (std::string build = shown_build(state); !build.empty()) v.build_text = "BUILD " + build;
  switch (state.api_status) {
    case ApiStatus::Untested:
      v.server = {"NOT CHECKED", Tone::Muted};
      break;
    case ApiStatus::Online:
      v.server = {with("ONLINE", kDot) + std::to_string(state.api_latency_ms) + " MS", Tone::Ok};
      break;
    case ApiStatus::Unreachable:
      v.server = {"NOT ANSWERING", Tone::Danger};
      break;
  }
  v.banner = banner_for(state, now);
  // Once per start, when a folder move that was cut short has been settled, and after a move
  // that was stopped; not twice where the waiting page's line says it.
  const bool move_waits = shows_move_wait(state);
  if (!state.folder_note.empty() && !(move_waits && state.folder_note == state.move_wait->text)) {
    v.move_note = ViewBanner{.text = state.folder_note, .level = ViewBanner::kInfo};
    // A move that waits while the game plays from its other folder would say so at every start:
    // the note offers the way out, as the waiting page does.
    const std::optional<MoveWait>& aside = state.move_wait_while_playing;
    if (aside && state.folder_note == aside->text && !state.moving) {
      v.move_note->button = forget_button_label(*aside);
      v.move_note->action = request::AskForgetWaitedFolder{};
    }
  }

  const std::string files = file_count_value(state);
  if (move_waits) {
    waiting_for_folder(v, *state.move_wait, files);
    return v;
  }
  if (shows_lost_folder(state)) {
    lost_game_folder(v, state, files);
    return v;
  }
  if (shows_open_to_others(state)) {
    open_to_others(v, state, now, files);
    return v;
  }
  switch (state.screen) {
    case Screen::Starting:
      starting(v);
      break;
    case Screen::SignIn:
      sign_in(v, state, now);
      break;
    case Screen::Install:
      install(v, state, files);
      break;
    case Screen::Preparing:
      // A move holds the job flag without a job phase of its own.
      if (state.moving) {
        moving(v, state, now, files);
      } else {
        preparing(v, files);
      }
      break;
    case Screen::Downloading:
    case Screen::Paused:
      downloading(v, state, state.screen == Screen::Paused, has_tray, files);
      break;
    case Screen::Verifying:
      verifying(v, state, files);
      break;
    case Screen::Repairing:
      repairing(v, state, files);
      break;
    case Screen::Ready:
    case Screen::Playing:
      ready(v, state, now, files);
      break;
    case Screen::Update:
      update(v, state, now, files);
      break;
    case Screen::ErrorServer:
      error_server(v, state, files);
      break;
    case Screen::ErrorDamaged:
      error_damaged(v, state, files);
      break;
    case Screen::ErrorDisk:
      error_disk(v, state, files);
      break;
    case Screen::Problem:
      problem(v, state, files);
      break;
    case Screen::SelfUpdate:
      self_update(v, state);
      break;
  }
  return v;
}

}  // namespace vantor::ui
