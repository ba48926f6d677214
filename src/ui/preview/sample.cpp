/*
 * Builds the preview's sample engine state. build_sample_state fills one base: a signed-in
 * account, a launcher document parsed from a cached JSON value, settings and a required build. It
 * then shapes the job, install and error fields for one screen. apply_sample_variant lays one
 * named variant over that result. Names it doesn't handle itself go to
 * apply_open_to_others_variant, and names found only in kVariantTable go to
 * two_factor_preview_data. kBuildBytes and kBuildFiles are the one build's totals, so the sizes
 * and counts on different screens and variants can be derived from them.
 */
#include "ui/preview/sample.h"

#include <algorithm>

#include "base/json.h"
#include "core/tournaments/local_time.h"
#include "ui/preview/two_factor_sample.h"

namespace vantor::ui {
namespace {

// Other figures are derived from these two. For example, install_check reads 1'882 - 12 = 1'870
// files, and Repairing counts 1'879 = 1'882 - 3 files done.
constexpr std::uint64_t kBuildBytes = 7'967'164'334;
constexpr std::uint64_t kBuildFiles = 1'882;

// The lambda runs once, on the first call, to initialise the function-local static. Every later
// call returns a reference to that same value, and each sample_content parses it.
const json::Value& sample_json() {
  static const json::Value document = [] {
    // These two bases prefix every address below, so the sample's links all share one site and one
    // download host.
    const char* site = "https://vantor.example";
    const char* host = "https://downloads.vantor.example";
    json::Value v;
    // "latest" equals the launcher_version that build_sample_state sets.
    v["launcher"] = {{"latest", "1.0.15"}, {"minimum", "1.0.0"}, {"downloads", json::Value::object()}};
    // Version 0.9.0 is the same version that sample_target and install_sample_build use.
    // default_channel picks this channel.
    v["channels"]["beta"] = {{"version", "0.9.0"},
                             {"manifest_url", std::string(host) + "/builds/beta/0.9.0/manifest.json"},
                             {"signature_url", std::string(host) + "/builds/beta/0.9.0/manifest.json.sig"}};
    v["default_channel"] = "beta";
    // The notes are listed newest version first, and their dates fall in the same order.
    v["notes"] = json::Value::array({
        {{"version", "0.9.1"},
         {"date", 1794500000},
         {"title", "Hotfix"},
         {"items",
          {"Arms Race: the knife round no longer ends early", "Harbor: players no longer fall through the east docks",
           "Fewer hitches when a friend comes online"}}},
        {{"version", "0.9.0"},
         {"date", 1794000000},
         {"title", "Arms Race and co-op Zombies"},
         {"items",
          {"Arms Race replaces Gun Game, with three new maps", "Co-op Zombies on Foundry, for up to four players",
           "Watch friends live, 90 seconds behind", "Map vote after Casual, Deathmatch, Arms Race and Retakes"}}},
        {{"version", "0.8.4"},
         {"date", 1793200000},
         {"title", "Teams"},
         {"items", {"Teams with a tag shown in the game", "Scrims between two teams", "A weekly tournament ladder"}}},
    });
    // The third issue has no workaround field, so the sample also shows an issue without one.
    v["issues"] = json::Value::array({
        {{"title", "Voice chat can cut out after a map change"},
         {"status", "investigating"},
         {"workaround", "Toggle voice off and on in Settings \xC2\xB7 Audio."},
         {"updated", 1794480000}},
        {{"title", "Alt-tab in exclusive fullscreen can leave a black screen"},
         {"status", "fix_coming"},
         {"workaround", "Use borderless window until the next build."},
         {"updated", 1794300000}},
        {{"title", "Zombies: the round counter sometimes shows the wrong wave"},
         {"status", "fixed"},
         {"updated", 1794000000}},
    });
    // Empty by default. add_sample_notice replaces it with one notice for the variants that want
    // it.
    v["notices"] = json::Value::array();
    v["maintenance"] = {{"on", false}, {"message", ""}, {"block_login", false}};
    v["links"] = {{"website", std::string(site) + "/"},
                  {"status", std::string(site) + "/status"},
                  {"create_account", std::string(site) + "/signup"},
                  {"forgot_password", std::string(site) + "/forgot-password"},
                  {"support", std::string(site) + "/support"}};
    // 262144 bytes is 256 × 1024.
    v["bug_report"] = {{"enabled", true}, {"max_log_bytes", 262144}};
    return v;
  }();
  return document;
}

// The fetch equals the whole build (every byte and file), so the base state is a full install with
// nothing on disk. The Ready and Update screens later change the fetch figures.
RemoteBuild sample_target() {
  return {.version = "0.9.0",
          .total_size = kBuildBytes,
          .file_count = kBuildFiles,
          .fetch_bytes = kBuildBytes,
          .fetch_files = kBuildFiles,
          .required = true};
}

// The account and the remote build are cleared together, so a signed-out screen never shows a
// build to fetch.
void sign_out(EngineState& state) {
  state.account.reset();
  state.remote_build.reset();
}

// last_check is a unix time. Callers pass now minus an age in seconds, or 0.
void install_sample_build(EngineState& state, std::int64_t last_check) {
  state.installed = true;
  state.installed_version = "0.9.0";
  state.installed_files = kBuildFiles;
  state.installed_size = kBuildBytes;
  state.last_full_check = last_check;
}

// The job stands at 1'166 of 1'882 files and 4'949'949'808 of 7'967'164'334 bytes, about 62%. With
// with_speed false, speed and time_left are left as they were.
void downloading_job(JobProgress& job, bool with_speed) {
  job.phase = JobPhase::Downloading;
  job.listed_files = kBuildFiles;
  job.files_done = 1'166;
  job.total_bytes = kBuildBytes;
  job.done_bytes = 4'949'949'808;
  job.current = "maps/canal.pak";
  job.current_percent = 71;
  if (with_speed) {
    job.speed = 40'475'033.6;
    job.time_left = 73;
  }
}

// The service's notice of the day, as most starts have one.
void add_sample_notice(EngineState& state) {
  // change_document applies the lambda to the shared document. The assignment replaces the whole
  // notice list, so calling it twice still leaves one notice.
  change_document(state, [](LauncherDocument& d) {
    d.notices = {{.id = 7, .level = "warn", .text = "Servers restart at 14:00 UTC for about ten minutes."}};
  });
}

}  // namespace

// The 26-character piece is appended until the name reaches 200 characters: 7 pieces give 182, 8
// give 208. resize then cuts it to exactly 200, so it ends partway through a piece.
std::string long_sample_folder() {
  std::string name;
  while (name.size() < 200) name += "Vantor-season-four-league-";
  name.resize(200);
  return "/media/rook/Games/" + name;
}

namespace {

// What others can change of the game, and the starts it stopped: the states that say what stands
// in the game's way and offer only what helps. False for a name that is none of them.
bool apply_open_to_others_variant(EngineState& state, std::string_view name) {
  // Taken before the branches. their_folder_stuck changes install_dir, but its text spells out its
  // own path rather than using this one.
  const std::string game = state.install_dir.string();
  // In each finding, place is the path under the game folder that the text names, for example
  // "data" for game + "/data".
  if (name == "others_folder") {
    // A folder of the player's, left group-writable in a group a group-mate shares.
    state.open_to_others = {.kind = OpenFinding::Kind::OwnFolder,
                            .text = "Other users of this computer can change what the folder " + game +
                                    "/data holds, so the launcher won't start the game from it. VERIFY FILES closes "
                                    "it to them and checks every file again.",
                            .place = "data"};
  } else if (name == "their_folder") {
    // can_set_aside is set here and for their_link and their_file, but not for
    // their_folder_closed. That is how the same kind of finding comes to offer SET IT ASIDE or
    // not.
    state.open_to_others = {
        .kind = OpenFinding::Kind::TheirFolder,
        .text = "The folder " + game +
                "/data/small belongs to wren, another user of this computer, who can change what it holds, so the "
                "launcher won't start the game with it there. SET IT ASIDE moves it out of the game's folders into " +
                game +
                "/.vantor/set-aside, where the game never reads it (nothing in it is changed or deleted), then the "
                "launcher checks the game again and fetches what is missing.",
        .place = "data/small",
        .owner = "wren",
        .can_set_aside = true};
  } else if (name == "their_folder_closed") {
    // A folder of wren's that isn't open to the player: only wren can move it.
    state.open_to_others = {
        .kind = OpenFinding::Kind::TheirFolder,
        .text = "The folder " + game +
                "/data/mods belongs to wren, another user of this computer, who can change what it holds, so the "
                "launcher won't start the game with it there. Only wren can let it be moved out of the game's "
                "folders: it isn't open to you. Ask them to open it to you, and SET IT ASIDE moves it, or move "
                "Vantor to a new folder: a move takes only the game's files.",
        .place = "data/mods",
        .owner = "wren"};
  } else if (name == "their_link") {
    state.open_to_others = {
        .kind = OpenFinding::Kind::TheirLink,
        .text = "The link " + game +
                "/data/maps belongs to wren, another user of this computer, and isn't one of the game's files, so the "
                "launcher won't start the game with it there: they can point it anywhere. SET IT ASIDE moves it out "
                "of the game's folders into " +
                game + "/.vantor/set-aside, where the game never reads it (nothing is changed or deleted).",
        .place = "data/maps",
        .owner = "wren",
        .can_set_aside = true};
  } else if (name == "too_deep") {
    // The place lies one level below the folder the text names.
    state.open_to_others = {
        .kind = OpenFinding::Kind::TooDeep,
        .text = "The folder " + game +
                "/data/mods holds folders that lie more than 128 folders below the game's folder, deeper than the "
                "launcher checks who can change a folder, so it won't start the game with them there. Move that "
                "folder out of the game's folder, or delete it, then press CHECK AGAIN.",
        .place = "data/mods/x"};
  } else if (name == "set_aside_done") {
    // The page after SET IT ASIDE, and SETTINGS listing what was set aside.
    state.folder_note = "The launcher set aside wren's folder " + game + "/data/small: it is " + game +
                        "/.vantor/set-aside/small (wren's, set aside by Vantor) now, where the game never reads it, "
                        "and nothing in it was changed. SETTINGS lists what was set aside.";
    // Three entries, one for each kind that can be set aside here: a folder, a file and a link.
    state.set_aside = {"small (wren's, set aside by Vantor)", "turns.dat.new (wren's, set aside by Vantor)",
                       "maps (wren's, set aside by Vantor)"};
  } else if (name == "their_folder_stuck") {
    // In a folder the player didn't make: only its owner, or another folder, helps.
    state.install_dir = "/srv/games/Vantor";
    // The settings' folder is kept equal to install_dir, as build_sample_state does for every
    // screen.
    state.settings.install_dir = state.install_dir;
    state.open_to_others = {
        .kind = OpenFinding::Kind::TheirFolder,
        .text =
            "Other users of this computer can change what the folder /srv/games/Vantor/data holds, and it "
            "belongs to wren, so only they can stop that. Ask them to give it to you, or use MOVE VANTOR to take the "
            "game into a folder of your own.",
        .place = "data",
        .owner = "wren"};
  } else if (name == "their_file") {
    state.open_to_others = {
        .kind = OpenFinding::Kind::TheirFile,
        .text = game +
                "/data/turns.dat.new belongs to wren, another user of this computer, and isn't one of the game's "
                "files, so the launcher won't start the game with it there: the game could read what they put in "
                "it. SET IT ASIDE moves it out of the game's folders into " +
                game + "/.vantor/set-aside, where the game never reads it (nothing is changed or deleted).",
        .place = "data/turns.dat.new",
        .owner = "wren",
        .can_set_aside = true};
    // This variant's table entry is the problem screen, so the build is installed (last check 0).
    // The finding's text doubles as the problem, and a note says what was changed.
    install_sample_build(state, 0);
    state.problem = state.open_to_others.text;
    state.problem_changes = "The launcher closed data to other users; nothing else was changed.";
  } else if (name == "open_drive") {
    state.install_dir = "/media/rook/exfat/Vantor";
    state.settings.install_dir = state.install_dir;
    state.open_to_others = {
        .kind = OpenFinding::Kind::Drive,
        .text =
            "The drive /media/rook/exfat keeps no file permissions of its own and lets other users of this "
            "computer change the game's files on it. Use MOVE VANTOR to take the game to another drive, or have "
            "this one mounted so that only you can write to it."};
  } else if (name == "not_started") {
    // The cure picks which button the failed start offers: Verify here, Move for
    // not_started_drive.
    state.launch = launch_notice::Failed{
        .text =
            "bin/vantor is a link, so the launcher won't start the game with it: a link can lead anywhere. "
            "VERIFY FILES replaces it with the game's own file.",
        .cure = StartCure::Verify};
  } else if (name == "not_started_drive") {
    state.install_dir = "/media/rook/usb/Vantor";
    state.settings.install_dir = state.install_dir;
    state.launch = launch_notice::Failed{
        .text =
            "The drive /media/rook/usb doesn't let programs run (it is mounted noexec), so Vantor can't start "
            "from it. Use MOVE VANTOR to take the game to another drive, or have this one mounted without "
            "noexec.",
        .cure = StartCure::Move};
  } else if (name == "repair_offline_refused") {
    // PLAY OFFLINE pressed on REPAIR NEEDED, and refused.
    state.remote_build->version = state.installed_version;
    // Matching the remote version to the installed one makes this a repair rather than an update.
    // The one missing file is 6'396'416 bytes, the same size as bin/vantor.exe in
    // sample_installed_files. It needs remote_build set, as it is for every screen except Starting
    // and SignIn.
    state.remote_build->fetch_files = 1;
    state.remote_build->fetch_bytes = 6'396'416;
    state.launch = launch_notice::Failed{.text = "bin/vantor is missing. Use VERIFY FILES.", .cure = StartCure::Verify};
  } else if (name == "offline_refused") {
    // PLAY OFFLINE pressed on CAN'T GO ON, and refused.
    install_sample_build(state, 0);
    state.launch = launch_notice::Failed{.text = "bin/vantor has lost its run permission. Use VERIFY FILES.",
                                         .cure = StartCure::Verify};
  } else {
    // False sends apply_sample_variant on to look the name up in the table.
    return false;
  }
  return true;
}

}  // namespace

namespace {
// The variants' one table; its length is whatever it lists.
constexpr PreviewVariant kVariantTable[] = {
    {"ban", "sign_in"},
    {"ban_machine", "sign_in"},
    {"ban_denied", "sign_in"},
    {"eac_asking", "ready"},
    {"eac_declined", "ready"},
    {"eac_failed", "ready"},
    {"eac_damaged", "ready"},
    {"rollback", "update"},
    {"uninstall", "ready"},
    {"uninstall_asking", "ready"},
    {"uninstall_stopped", "ready"},
    {"uninstall_done", "ready"},
    {"uninstall_lost", "ready"},
    {"deletion", "ready"},
    {"folder_moved", "ready"},
    {"folder_moved_notice", "ready"},
    {"folder_moved_long", "ready"},
    {"moving", "preparing"},
    {"moving_cut_short", "preparing"},
    {"move_waiting", "error_damaged"},
    {"move_waiting_question", "error_damaged"},
    {"move_waiting_refused", "error_damaged"},
    {"move_given_up", "update"},
    {"move_stopped_long", "ready", "settings"},
    {"move_old_waits", "ready"},
    {"move_old_waits_question", "ready"},
    {"folder_moved_others", "ready"},
    {"game_folder_missing", "install"},
    {"game_folder_different", "install"},
    {"game_folder_looked", "install"},
    {"game_folder_above", "install"},
    {"game_folder_new", "install"},
    {"game_folder_empty", "install"},
    {"game_folder_no_game", "install"},
    {"game_folder_different_empty", "install"},
    {"install_check", "install"},
    {"repair_check", "update"},
    {"repair_check_some", "update"},
    {"update_check", "update"},
    {"others_folder", "ready"},
    {"their_folder", "ready"},
    {"their_folder_stuck", "update"},
    {"their_folder_closed", "ready"},
    {"their_file", "problem"},
    {"their_link", "ready"},
    {"too_deep", "ready"},
    {"set_aside_done", "ready"},
    {"open_drive", "ready"},
    {"open_drive_checked", "ready"},
    {"not_started", "ready"},
    {"not_started_drive", "ready"},
    {"offline_refused", "problem"},
    {"repair_offline_refused", "update"},
    {"two_factor_app", "sign_in"},
    {"two_factor_email", "sign_in"},
    {"two_factor_held", "sign_in"},
    {"two_factor_wrong", "sign_in"},
    {"two_factor_wait", "sign_in"},
    {"two_factor_backup", "sign_in"},
    {"two_factor_signed_out", "sign_in"},
    {"two_factor_entry", "ready"},
    {"two_factor_off", "ready"},
    {"two_factor_on", "ready"},
    {"two_factor_choose", "ready"},
    {"two_factor_qr", "ready"},
    {"two_factor_mail", "ready"},
    {"two_factor_codes", "ready"},
    {"two_factor_turn_off", "ready"},
    {"tournaments", "ready"},
    {"tournaments_recent", "ready"},
    {"tournaments_stale", "ready"},
    {"tournament_live", "ready"},
    {"tournament_final", "ready"},
    {"tournament_16", "ready"},
    {"tournament_32", "ready"},
    {"tournament_signup", "ready"},
    {"tournament_confirm", "ready"},
    {"tournament_roster", "ready"},
    {"tournament_checkin", "ready"},
    {"tournament_withdraw", "ready"},
    {"tournament_why", "ready"},
    {"voice_channel", "ready", "team_voice"},
    {"voice_members", "ready", "team_voice"},
    {"voice_relay", "ready", "team_voice"},
    {"voice_settings", "ready", "team_voice"},
};
}  // namespace

// A span over the table. The table's order is the order unknown_variant_text lists names in, and
// the order the membership check in apply_sample_variant walks.
const std::span<const PreviewVariant> kPreviewVariants = kVariantTable;

// For "foo" this gives "unknown variant foo; there are: ban (--state sign_in), ban_machine
// (--state sign_in), …" followed by a newline. Only name and state are listed, never the page.
std::string unknown_variant_text(std::string_view name) {
  std::string text = "unknown variant " + std::string(name) + "; there are: ";
  for (std::size_t i = 0; i < kPreviewVariants.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::string(kPreviewVariants[i].name) + " (--state " + std::string(kPreviewVariants[i].state) + ")";
  }
  return text + "\n";
}

// Parses again on each call, from the one cached JSON value.
LauncherDocument sample_content() {
  return parse_launcher_document(sample_json());
}

// Three fixed rows whose states come from the caller. Repairing passes one downloading row and two
// waiting rows; ErrorDamaged passes two fixed rows and one failed row.
std::vector<vantor::FileRow> sample_installed_files(RowState first, RowState second, RowState third) {
  return {{.path = "maps/harbor.pak", .state = first, .size = 148'897'792},
          {.path = "audio/sfx_weapons.bank", .state = second, .size = 39'845'888},
          {.path = "bin/vantor.exe", .state = third, .size = 6'396'416}};
}

std::string sample_password() {
  // Put together here so that no password-like text stands in the program's data.
  std::string password = "correct";
  password += "-horse";
  password += std::to_string(7);
  return password;
}

// Every screen starts from the same signed-in, online, not-installed base. The switch then adds
// only what that screen needs, and screens it doesn't list keep the base unchanged.
EngineState build_sample_state(Screen screen, std::int64_t now) {
  EngineState s;
  s.account = User{.id = 1001, .name = std::string(kSampleLogin), .email = "rook@vantor.example"};
  s.launcher_version = "1.0.15";
  // The parsed document is shared into the state; add_sample_notice later changes it through
  // change_document.
  s.document = share_document(sample_content());
  s.api_status = ApiStatus::Online;
  s.api_latency_ms = 24;
  s.busy = false;
  s.install_dir = "/home/rook/Games/Vantor";
  s.free_space_place = "/home";
  s.settings.install_dir = s.install_dir;
  s.settings.close_to_tray = true;
  s.settings.desktop_shortcut = true;
  s.settings.menu_shortcut = true;
  s.settings.start_with_os = false;
  s.settings.music_muted = false;
  s.settings.music_volume = 50;
  s.settings.last_login = std::string(kSampleLogin);
  s.free_space = 227'633'266'688;
  s.remote_build = sample_target();
  // The screen is stored whatever the switch below does with the rest of the state.
  s.screen = screen;

  switch (screen) {
    case Screen::Starting:
      // Starting is signed out with the engine busy. SignIn is also signed out, but idle and with
      // the service not yet tested.
      sign_out(s);
      s.busy = true;
      break;
    case Screen::SignIn:
      sign_out(s);
      s.api_status = ApiStatus::Untested;
      break;
    // Paused gets the same job as Downloading, so the two differ only in the screen that was set
    // above.
    case Screen::Downloading:
    case Screen::Paused:
      downloading_job(s.job, true);
      break;
    case Screen::Verifying:
      // The scan stands at 1'204 of 1'882 files and 5'046'586'572 of 7'967'164'334 bytes.
      s.job.phase = JobPhase::Verifying;
      s.job.listed_files = kBuildFiles;
      s.job.files_scanned = 1'204;
      s.job.files_to_scan = kBuildFiles;
      s.job.bytes_scanned = 5'046'586'572;
      s.job.bytes_to_scan = kBuildBytes;
      s.job.current = "textures/weapons_02.pak \xC2\xB7 OK";
      break;
    case Screen::Repairing:
      // Only three files are fetched, so 1'882 - 3 = 1'879 count as done. The bytes (77'594'624 of
      // 195'035'136) count the fetch alone, not the build.
      s.job.phase = JobPhase::Repairing;
      s.job.files = sample_installed_files(row_state::Downloading{52}, row_state::Waiting{}, row_state::Waiting{});
      s.job.listed_files = kBuildFiles;
      s.job.files_done = 1'879;
      s.job.total_bytes = 195'035'136;
      s.job.done_bytes = 77'594'624;
      s.job.speed = 32'715'571.2;
      s.job.files_to_fetch = 3;
      s.job.bytes_to_fetch = 195'035'136;
      break;
    case Screen::Ready:
    case Screen::Playing:
      // The last check was 125 seconds ago, and zero fetch figures leave nothing to download.
      // Playing adds a running launch on top of the same state.
      install_sample_build(s, now - 125);
      s.remote_build->fetch_bytes = 0;
      s.remote_build->fetch_files = 0;
      if (screen == Screen::Playing) s.launch = launch_notice::Running{};
      break;
    case Screen::Update:
      // Installed 0.9.0 against a remote 0.9.1, with 46 files and 432'013'312 bytes to fetch; the
      // last check was 10'800 seconds ago.
      install_sample_build(s, now - 10'800);
      s.remote_build->version = "0.9.1";
      s.remote_build->fetch_bytes = 432'013'312;
      s.remote_build->fetch_files = 46;
      break;
    case Screen::ErrorServer:
      // It starts from the downloading job without speed, so no rate or time left shows. It then
      // switches to waiting, on attempt 3, with 12 until the retry, and the service is marked
      // unreachable.
      downloading_job(s.job, false);
      s.job.phase = JobPhase::WaitingToRetry;
      s.job.retry_error = "Timed out after 10 s";
      s.job.retry_in = 12;
      s.job.attempt = 3;
      s.api_status = ApiStatus::Unreachable;
      break;
    case Screen::ErrorDamaged:
      // One file failed: 1'881 are done, and the failed row and the damaged record both count 3
      // attempts. Expected and got share the same size and differ only in their hash.
      s.job.files = sample_installed_files(row_state::Fixed{}, row_state::Fixed{}, row_state::Failed{3});
      s.job.listed_files = kBuildFiles;
      s.job.files_done = 1'881;
      s.job.files_to_fetch = 1;
      s.damaged_files = {{.path = "bin/vantor.exe",
                          .expected = {.size = 6'396'416, .md5 = "5f2b7c0e91d64a3b8e07c4d2a9f1e683"},
                          .got = {.size = 6'396'416, .md5 = "0c9e4d71a2b85f36e1d0a7c4b93f2e58"},
                          .attempts = 3}};
      break;
    case Screen::ErrorDisk:
      // The needed space is the whole build, against 2'254'857'830 bytes free. free_space holds
      // the same number, so the shortage and the shown free space agree.
      s.install_dir = "/mnt/games/Vantor";
      s.free_space_place = "/mnt/games";
      s.settings.install_dir = s.install_dir;
      s.space_shortage = SpaceShortage{.needed = kBuildBytes, .free = 2'254'857'830};
      s.free_space = 2'254'857'830;
      break;
    case Screen::Problem:
      s.problem =
          "The file list from the download server isn\xE2\x80\x99t signed by Brightmoor Studios. Nothing was "
          "installed. Try again later or send a bug report.";
      break;
    case Screen::SelfUpdate:
      // A required launcher update at 40%, with the game state left at the signed-in base.
      s.update = launcher_update::Required{.version = "1.1.0", .percent = 40};
      break;
    // The install and preparing screens keep the base: signed in, not installed, with a full fetch
    // waiting.
    default:
      break;
  }
  return s;
}

// An if-chain on the exact name. It returns true for every name it handles and for any other name
// the table lists, and false only for a name found nowhere.
bool apply_sample_variant(EngineState& state, std::string_view name, std::int64_t now) {
  if (name == "ban") {
    // The ban runs until 1'209'600 seconds after now; the two ban variants after it set no end.
    state.ban = BanInfo{.reason = "Cheating: aim assistance in three matches", .until = now + 1'209'600};
  } else if (name == "ban_machine") {
    state.ban = BanInfo{.reason = "Ban evasion", .machine = true, .appeal = BanInfo::Appeal::Pending};
  } else if (name == "ban_denied") {
    state.ban = BanInfo{.reason = "Cheating: wallhack", .appeal = BanInfo::Appeal::Denied};
  } else if (name == "eac_asking") {
    state.eac = eac_state::Asking{};
  } else if (name == "eac_declined") {
    state.eac = eac_state::Declined{};
  } else if (name == "eac_failed") {
    state.eac = eac_state::Failed{"the setup ended with code 5"};
  } else if (name == "eac_damaged") {
    state.eac = eac_state::Blocked{
        "EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe is damaged: it isn't the file this build was published "
        "with, so it was not started. Use VERIFY FILES, then PLAY again."};
  } else if (name == "rollback") {
    state.installed_version = "0.9.2";
    // The installed 0.9.2 is newer than the remote 0.9.1, which is what the update screen is given
    // here. The remote version is changed only when a remote build exists.
    if (state.remote_build) state.remote_build->version = "0.9.1";
  } else if (name == "uninstall" || name == "move_stopped_long") {
    // The preview opens the dialog itself, or puts a stopped move's sentence under SETTINGS'
    // install folder.
  } else if (name == "uninstall_asking") {
    state.uninstall = uninstall_state::Running{.step = 1};
  } else if (name == "uninstall_stopped") {
    state.uninstall = uninstall_state::Stopped{
        "You refused the system's question, so Easy Anti-Cheat's service is still there. Nothing was removed. "
        "Uninstall again and allow it, or untick Easy Anti-Cheat's service to leave it on this PC."};
  } else if (name == "uninstall_done") {
    state.uninstall = uninstall_state::Done{
        {"3 files of yours in /home/rook/Games/Vantor that the launcher didn't put there",
         "2 files of wren's that the launcher set aside in /home/rook/Games/Vantor/.vantor/set-aside",
         "Your game settings in /home/rook/.config/Vantor"}};
  } else if (name == "deletion") {
    // The time is rounded down to the hour, then 2'592'300 seconds are added. For example, now =
    // 7'300 gives 7'300 - 100 + 2'592'300 = 2'599'500. Nothing happens when signed out.
    if (state.account) state.account->deletion_at = now - now % 3600 + 2'592'300;
  } else if (name == "folder_moved") {
    state.folder_note = "The game was moved to /home/rook/Games/Vantor.";
  } else if (name == "folder_moved_notice") {
    add_sample_notice(state);
    state.folder_note = "The move to /media/rook/Games/Vantor was undone.";
  } else if (name == "folder_moved_long") {
    add_sample_notice(state);
    state.folder_note = "The game was moved to " + long_sample_folder() +
                        ", which can't be reached now. Connect it and start the launcher again.";
  } else if (name == "moving" || name == "moving_cut_short") {
    install_sample_build(state, now - 120);  // only an installed game moves
    state.moving = true;
    state.moving_to = "/media/rook/Games/Vantor";
    // Both names start a move; only moving_cut_short marks it as cut short.
    state.move_cut_short = name == "moving_cut_short";
  } else if (name == "move_waiting" || name == "move_waiting_question") {
    // A move to a drive cut short after it was done, and the drive unplugged before this start:
    // the old folder's files are gone, and the ones in the new folder can't be reached. The
    // question is opened by the preview.
    install_sample_build(state, now - 7'200);
    state.move_wait = MoveWait{.folder = "/media/rook/Games/Vantor",
                               .why = SettledMove::WaitReason::Unreachable,
                               .text =
                                   "The game was moved to /media/rook/Games/Vantor, but it can't be reached now. "
                                   "Connect it and start the launcher again to finish the move.",
                               .game_if_given_up = "/home/rook/Games/Vantor",
                               .cleared_if_back = true};
    // The note copies the wait's text, so the page and the note say the same thing.
    state.folder_note = state.move_wait->text;
  } else if (name == "move_old_waits" || name == "move_old_waits_question") {
    // The game was moved off a drive that was unplugged before the move could clear it: the game
    // plays from its new folder, and the note offers the way out. The question is opened by the
    // preview.
    state.move_wait_while_playing =
        MoveWait{.folder = "/media/rook/usb/Vantor",
                 .why = SettledMove::WaitReason::Unreachable,
                 .text =
                     "The game was moved to /home/rook/Games/Vantor. Its old folder /media/rook/usb/Vantor can't be "
                     "reached now. Connect it and start the launcher again to clear what's left of the game there.",
                 .game_if_given_up = "/home/rook/Games/Vantor",
                 .cleared_if_back = true};
    // The note copies the text here too, but the game stays installed as the ready screen left it,
    // so it can still play.
    state.folder_note = state.move_wait_while_playing->text;
  } else if (name == "folder_moved_others") {
    state.folder_note =
        "The game was moved to /home/rook/Games/Vantor. The move left 5 files that aren't the game's in "
        "/media/rook/usb/Vantor: saves/slot-1.sav, screenshots/2025-03-05 21.14.09.png, "
        "screenshots/2025-03-05 21.20.41.png and 2 more.";
  } else if (name == "move_waiting_refused") {
    // The drive came back open to every user of this computer.
    install_sample_build(state, now - 7'200);
    // Unlike move_waiting, this wait sets neither game_if_given_up nor cleared_if_back.
    state.move_wait = MoveWait{
        .folder = "/media/rook/Games/Vantor",
        .why = SettledMove::WaitReason::Refused,
        .text =
            "The game was moved to /media/rook/Games/Vantor, but other users of this computer can change what "
            "that folder holds, so the launcher won't use it for the game. Have the drive mounted so that only "
            "you can write to it, and start the launcher again to finish the move."};
    state.folder_note = state.move_wait->text;
  } else if (name == "move_given_up") {
    // The player gave the drive up: the old folder holds most of the game, REPAIR fetches the rest.
    state.installed_version = state.remote_build->version = "0.9.0";
    state.remote_build->fetch_files = 329;
    state.remote_build->fetch_bytes = 71'303'168;
    state.folder_note =
        "The launcher forgot /media/rook/Games/Vantor. The game is in /home/rook/Games/Vantor. 329 of its files are "
        "missing there; REPAIR fetches them.";
  } else if (name == "game_folder_looked" || name == "open_drive_checked") {
    // LOOK AGAIN or CHECK AGAIN pressed a moment ago, and it found what the page said already.
    if (name == "game_folder_looked") {
      (void)apply_sample_variant(state, "game_folder_missing", now);
    } else {
      (void)apply_open_to_others_variant(state, "open_drive");
    }
    // Placed after the branch above, so that the look records the game_folder and open_to_others
    // that branch just set. It ended 4 seconds ago, with the UTC offset taken at that same
    // instant.
    state.look = PlayerLook{.ended_at = now - 4,
                            .utc_offset = local_utc_offset(now - 4),
                            .same = true,
                            .folder = state.game_folder,
                            .open = state.open_to_others};
  } else if (name == "game_folder_missing" || name == "game_folder_different" || name == "game_folder_above" ||
             name == "game_folder_new" || name == "game_folder_different_empty" || name == "uninstall_lost") {
    // The drive that holds the game isn't connected at this start: its mount point is missing, or
    // there, empty; or the folder the game was in on it is missing with the one above it. Nothing
    // is asked of the download server then, not even the list. "game_folder_new": a folder chosen
    // before that the launcher remembers no game in.
    const bool different = name == "game_folder_different" || name == "game_folder_different_empty";
    // uninstall_lost also takes this path. create_preview_app builds the dialog's refusal from the
    // install_dir and game_folder set here, so the refusal names the missing folder.
    state.install_dir = name == "game_folder_above" ? "/home/rook/drive/Games/Vantor" : "/media/rook/Games/Vantor";
    state.settings.install_dir = state.install_dir;
    state.free_space_place = "/";
    state.remote_build.reset();
    state.game_folder = different ? GameFolderFinding::Different : GameFolderFinding::Missing;
    state.game_folder_above_missing = name == "game_folder_above";
    // Only game_folder_new leaves the folder unremembered. game_folder_empty is true only for the
    // different, empty case.
    state.game_folder_remembered = name != "game_folder_new";
    state.game_folder_empty = name == "game_folder_different_empty";
  } else if (name == "game_folder_empty" || name == "game_folder_no_game") {
    // An earlier launcher's game on a drive's root, the drive out at this launcher's first start:
    // its mount point is empty (or holds none of the game's files), and nothing is remembered of it.
    state.install_dir = "/home/rook/usb";
    state.settings.install_dir = state.install_dir;
    state.free_space_place = "/";
    // The launcher can't tell here, unlike the missing and different cases above.
    // game_folder_no_game differs from game_folder_empty only in the empty flag.
    state.game_folder = GameFolderFinding::CantTell;
    state.game_folder_empty = name == "game_folder_empty";
  } else if (name == "install_check") {
    // A copy of the game without the launcher's records: its files are read before any is fetched.
    state.remote_build->fetch_files = 12;
    state.remote_build->fetch_bytes = 3'145'728;
    state.remote_build->check_files = kBuildFiles - 12;
    state.remote_build->check_bytes = kBuildBytes - 3'145'728;
  } else if (name == "repair_check" || name == "repair_check_some") {
    // Every file's time changed (a restore, a sync tool): each is read, and only what proves wrong
    // is fetched; with some files missing too.
    state.remote_build->version = state.installed_version;
    // With some files missing, 3 files of 195'035'136 bytes are fetched and 1'879 are checked.
    // Without it, all 1'882 files and every byte are checked.
    const bool some = name == "repair_check_some";
    state.remote_build->fetch_files = some ? 3 : 0;
    state.remote_build->fetch_bytes = some ? 195'035'136 : 0;
    state.remote_build->check_files = kBuildFiles - state.remote_build->fetch_files;
    state.remote_build->check_bytes = kBuildBytes - state.remote_build->fetch_bytes;
  } else if (name == "update_check") {
    // An update over a folder whose files' times changed since the last check.
    state.remote_build->check_files = 1'204;
    state.remote_build->check_bytes = 2'147'483'648;
  } else if (!apply_open_to_others_variant(state, name)) {
    const bool known = std::ranges::any_of(kPreviewVariants, [&](const PreviewVariant& v) { return v.name == name; });
    if (!known) return false;
    // The two-factor, tournament and team-voice names are theirs to fill in.
    (void)two_factor_preview_data(state, name, now);
  }
  return true;
}

}  // namespace vantor::ui
