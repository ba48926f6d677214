// Runs the built launcher's preview for every state through SDL's offscreen driver, probes
// the pictures and keeps them in the test folder ("preview-shots").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/player_texts.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "ui/preview/preview_state.h"
#include "ui/preview/sample.h"
#include "ui/shell/shell.h"
#include "ui/view/build_main_view.h"

namespace vantor {
namespace preview_test {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string err;
};

// The preview with its launcher home in `home`, which must stay empty.
Outcome run_preview(std::vector<std::string> args, const fs::path& home) {
  platform::SpawnRequest request{.program = VANTOR_LAUNCHER_BINARY,
                                 .args = std::move(args),
                                 .extra_env = {{"SDL_VIDEODRIVER", "offscreen"},
                                               {"VANTOR_LAUNCHER_HOME", home.string()},
                                               {"VANTOR_NO_MUSIC", "1"}},
                                 .output = platform::OutputStreams::Pipes};
  auto process = platform::spawn_process(request);
  EXPECT_TRUE(process.has_value());
  if (!process) return {};
  (void)platform::read_until_closed(process->take_stdout().get());
  Outcome run;
  run.err = platform::read_until_closed(process->take_stderr().get());
  const auto status = process->wait();
  if (status && status->has_code) run.code = status->code;
  return run;
}

struct Rgba {
  int r, g, b;
};

// A colour seen somewhere in a rectangle of the picture.
struct Probe {
  int x0, y0, x1, y1;
  Rgba colour;
  bool present = true;
};

class PreviewShot : public testing::TestWithParam<const char*> {
 protected:
  ui::DecodedImage shoot(const std::string& state, std::vector<std::string> extra = {}) {
    fs::create_directories("preview-shots");
    const fs::path file = fs::absolute("preview-shots") / (state + (extra.empty() ? "" : "-" + extra.back()) + ".png");
    std::vector<std::string> args = {"--state", state, "--screenshot", file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    outcome = run_preview(args, home.path());
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_TRUE(fs::is_empty(home.path()));
    const std::string png = test::read_file(file);
    auto picture = ui::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    EXPECT_TRUE(picture.has_value());
    return picture.value_or(ui::DecodedImage{});
  }
  static Rgba at(const ui::DecodedImage& picture, int x, int y) {
    const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static bool near(Rgba a, Rgba b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  // The colour laid over the dark background at some coverage of at least 45 %, as the
  // edges of thin text are.
  static bool covered_by(Rgba pixel, Rgba colour) {
    const Rgba bg{10, 13, 15};
    const int span = std::max({colour.r - bg.r, colour.g - bg.g, colour.b - bg.b});
    const int got = colour.r - bg.r == span   ? pixel.r - bg.r
                    : colour.g - bg.g == span ? pixel.g - bg.g
                                              : pixel.b - bg.b;
    const double a = static_cast<double>(got) / span;
    if (a < 0.45 || a > 1.1) return false;
    const auto mix = [&](int c, int b) { return static_cast<int>(b + a * (c - b)); };
    return near(pixel, {mix(colour.r, bg.r), mix(colour.g, bg.g), mix(colour.b, bg.b)}, 25);
  }
  static bool seen(const ui::DecodedImage& picture, const Probe& p) {
    for (int y = p.y0; y < p.y1; ++y) {
      for (int x = p.x0; x < p.x1; ++x) {
        if (covered_by(at(picture, x, y), p.colour)) return true;
      }
    }
    return false;
  }

  test::TempDir home;
  Outcome outcome;
};

TEST_P(PreviewShot, EveryStateDrawsTheWindowAndItsPrimaryButton) {
  const std::string state = GetParam();
  const ui::DecodedImage picture = shoot(state);
  ASSERT_EQ(picture.width, 1120);
  ASSERT_EQ(picture.height, 680);
  const Rgba bar{5, 7, 8};
  EXPECT_TRUE(near(at(picture, 500, 20), bar));   // title bar
  EXPECT_TRUE(near(at(picture, 110, 520), bar));  // navigation column
  EXPECT_TRUE(near(at(picture, 700, 640), bar));  // foot bar
  const Rgba site = at(picture, 980, 48);         // the hero art's orange site
  EXPECT_GT(site.r, site.b + 8);

  const ui::MainView view =
      ui::build_main_view(ui::build_sample_state(static_cast<Screen>(ui::parse_ui_state(state)), now_unix_seconds()),
                          now_unix_seconds(), true);
  const Rgba fill = at(picture, 1085, 612);
  const Rgba edge = at(picture, 1091, 640);
  switch (view.primary.look) {
    case ui::ViewButton::kPrimary:
      EXPECT_TRUE(near(fill, {92, 200, 255}, 40));
      break;
    case ui::ViewButton::kSecondary:
      EXPECT_TRUE(near(fill, bar));
      EXPECT_GT(edge.r, 90);  // the brighter outline of an enabled button (text colour at alpha 128)
      break;
    default:
      EXPECT_TRUE(near(fill, bar));
      EXPECT_LT(edge.r, 70);  // the faint outline of a disabled one (text colour at alpha 51)
      EXPECT_GT(edge.r, 40);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(States, PreviewShot,
                         testing::Values("starting", "sign_in", "install", "preparing", "downloading", "paused",
                                         "verifying", "repairing", "ready", "update", "error_server", "error_damaged",
                                         "error_disk", "problem", "playing", "self_update"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(PreviewShot, AnUnknownVariantIsListedAndTheWindowStillOpens) {
  const ui::DecodedImage picture = shoot("ready", {"--variant", "shiny"});
  EXPECT_EQ(picture.width, 1120);
  EXPECT_EQ(outcome.err, ui::unknown_variant_text("shiny"));
}

// How many pixels of the row y from x0 to x1 are near `colour`.
int pixels_near(const ui::DecodedImage& picture, int x0, int x1, int y, Rgba colour, int tolerance) {
  int count = 0;
  for (int x = x0; x < x1; ++x) {
    const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    if (std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
        std::abs(p[2] - colour.b) <= tolerance) {
      ++count;
    }
  }
  return count;
}

// The SETTINGS tab of the team voice page: push to talk with the key held (the sample's), the
// default profile selected.
TEST_F(PreviewShot, VoiceSettingsTabLightsTheHeldBox) {
  const ui::DecodedImage picture = shoot("ready", {"--page", "team_voice", "--variant", "voice_settings"});
  ASSERT_EQ(picture.width, 1120);
  const Rgba green{111, 220, 140};
  const Rgba accent{92, 200, 255};
  // The HELD box right of SET KEY (y 480 to 504): its green outline and a green tint inside.
  EXPECT_GT(pixels_near(picture, 880, 1000, 480, green, 30), 60);
  EXPECT_TRUE(near(at(picture, 897, 486), {30, 54, 40}, 6));  // green at alpha 51 over the page
  // The selected profile's radio dot and the current mode's accent strip.
  EXPECT_TRUE(near(at(picture, 522, 268), accent, 30));
  EXPECT_GT(pixels_near(picture, 508, 600, 443, accent, 10), 80);
}

// The RELAY tab: the server's relay (the first row) is also the closest measured one, so its
// row has both badges and no move button; the bar at its left edge is accent.
TEST_F(PreviewShot, VoiceRelayTabShowsTheClosestBadge) {
  const ui::DecodedImage picture = shoot("ready", {"--page", "team_voice", "--variant", "voice_relay"});
  ASSERT_EQ(picture.width, 1120);
  const Rgba green{111, 220, 140};
  const Rgba accent{92, 200, 255};
  EXPECT_TRUE(near(at(picture, 509, 230), accent, 10));
  // Badge outlines along the row's badge line (y 220): CLOSEST in green, THIS SERVER in accent.
  EXPECT_GT(pixels_near(picture, 880, 1074, 220, green, 30), 30);
  EXPECT_GT(pixels_near(picture, 880, 1075, 220, accent, 30), 50);
  // The second row (the sample's second relay) offers the move instead.
  EXPECT_EQ(pixels_near(picture, 880, 1074, 268, green, 30), 0);
}

// The uninstall dialog over the ready screen in each phase the preview can show: the veil over
// the window, the box with its outline, the tag in the phase's tone and the primary button
// where the phase has one.
TEST_F(PreviewShot, UninstallDialogInEachPhase) {
  const struct {
    const char* variant;
    Rgba tone;
    bool button;
  } cases[] = {
      {"uninstall", {255, 77, 77}, true},
      {"uninstall_asking", {255, 138, 76}, false},
      {"uninstall_stopped", {255, 138, 76}, true},
      {"uninstall_done", {111, 220, 140}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    const ui::DecodedImage picture = shoot("ready", {"--variant", c.variant});
    ASSERT_EQ(picture.width, 1120);
    EXPECT_TRUE(near(at(picture, 500, 20), {2, 2, 3}, 2));   // the title bar under the veil
    EXPECT_TRUE(near(at(picture, 265, 340), {10, 13, 15}));  // inside the box
    const Rgba outline = at(picture, 260, 340);
    EXPECT_GT(outline.r, 30);
    EXPECT_LT(outline.r, 95);
    int tone = 0;
    int accent = 0;
    for (int y = 60; y < 620; ++y) {
      for (int x = 261; x < 859; ++x) {
        const Rgba p = at(picture, x, y);
        tone += near(p, c.tone, 45) ? 1 : 0;
        accent += near(p, {92, 200, 255}, 12) ? 1 : 0;
      }
    }
    EXPECT_GT(tone, 8);
    EXPECT_EQ(accent > 500, c.button);
  }
}

// The side pages over the ready screen (and the settings before an install): the frame's
// content area, foot bar and hair line, and each page's own marks.
TEST_F(PreviewShot, SidePages) {
  const Rgba background{10, 13, 15};
  const Rgba bar{5, 7, 8};
  const Rgba accent{92, 200, 255};
  auto shot = [&](const std::string& state, const std::string& page) {
    SCOPED_TRACE(state + " " + page);
    const ui::DecodedImage picture = shoot(state, {"--page", page});
    EXPECT_EQ(picture.width, 1120);
    if (picture.width != 1120) return picture;
    EXPECT_TRUE(near(at(picture, 1110, 300), background));  // the content area
    EXPECT_TRUE(near(at(picture, 400, 665), bar));          // the foot bar
    const Rgba line = at(picture, 700, 584);
    EXPECT_GT(line.r, 25);  // the hair line on the foot bar's top edge
    EXPECT_LT(line.r, 45);
    return picture;
  };
  auto count = [](const ui::DecodedImage& picture, int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += test(at(picture, x, y)) ? 1 : 0;
    }
    return n;
  };
  const auto bluish = [](Rgba p) { return p.b > p.r + 50; };
  const auto greenish = [](Rgba p) { return p.g > p.r + 40 && p.g > p.b + 30; };
  const auto white = [](Rgba p) { return p.r > 200; };

  {
    const ui::DecodedImage notes = shot("ready", "patch_notes");
    EXPECT_GT(count(notes, 252, 160, 600, 180, bluish), 40);       // the newest build's header
    EXPECT_GT(count(notes, 1000, 300, 1090, 340, greenish), 100);  // the installed build's badge
    EXPECT_GT(at(notes, 1091, 632).r, 50);                         // BACK TO PLAY, enabled
  }
  {
    const ui::DecodedImage issues = shot("ready", "known_issues");
    EXPECT_TRUE(near(at(issues, 252, 200), {255, 138, 76}, 8));  // the stripes in the status colours
    EXPECT_TRUE(near(at(issues, 252, 300), accent, 8));
    EXPECT_TRUE(near(at(issues, 252, 400), {111, 220, 140}, 8));
    EXPECT_TRUE(near(at(issues, 600, 250), {6, 8, 9}, 3));  // the card over the page
  }
  {
    const ui::DecodedImage report = shot("ready", "report_a_bug");
    EXPECT_TRUE(near(at(report, 1000, 380), bar));          // the side box
    EXPECT_TRUE(near(at(report, 500, 400), {6, 8, 9}, 3));  // the text box
    EXPECT_TRUE(near(at(report, 1000, 612), bar));          // SEND REPORT waits for a title and a text
    EXPECT_LT(at(report, 1091, 632).r, 70);
  }
  for (const char* state : {"ready", "install"}) {
    const ui::DecodedImage settings = shot(state, "settings");
    EXPECT_TRUE(near(at(settings, 300, 309), accent, 8));  // NO LIMIT is marked
    EXPECT_TRUE(near(at(settings, 430, 457), accent, 8));  // the volume up to 50
    EXPECT_TRUE(near(at(settings, 950, 430), bar));        // the launcher card
    // VERIFY FILES needs an installed build: without one its label is grey, not white.
    const int verify_label = count(settings, 260, 515, 350, 540, white);
    if (std::string(state) == "ready") {
      EXPECT_GT(verify_label, 10);
    } else {
      EXPECT_EQ(verify_label, 0);
    }
  }
}

// The TEAM VOICE page's members tab and text channel pane on the preview's voice sample.
TEST_F(PreviewShot, VoiceMembersAndTextChannel) {
  auto count = [](const ui::DecodedImage& picture, int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += test(at(picture, x, y)) ? 1 : 0;
    }
    return n;
  };
  const auto gold = [](Rgba p) { return p.r > 200 && p.g > 160 && p.b < 150; };
  const auto bluish = [](Rgba p) { return p.b > p.r + 50; };
  const auto greenish = [](Rgba p) { return p.g > p.r + 40 && p.g > p.b + 30; };
  const auto red = [](Rgba p) { return p.r > 180 && p.g < 120 && p.b < 120; };
  const auto white = [](Rgba p) { return p.r > 200 && p.g > 200 && p.b > 200; };
  const Rgba row_fill{6, 9, 10};  // the panel colour at alpha 179 over the page

  const ui::DecodedImage members = shoot("ready", {"--page", "team_voice", "--variant", "voice_members"});
  ASSERT_EQ(members.width, 1120);
  EXPECT_TRUE(outcome.err.empty()) << outcome.err;
  EXPECT_GT(count(members, 890, 322, 952, 350, gold), 20);      // Rook's OWNER badge
  EXPECT_GT(count(members, 885, 362, 952, 390, bluish), 20);    // Ann's CAPTAIN badge
  EXPECT_GT(count(members, 512, 362, 546, 394, greenish), 20);  // Ann talks: the ring round her tile
  EXPECT_GT(count(members, 1020, 448, 1070, 466, red), 10);     // REMOVE on the guest's row only
  EXPECT_EQ(count(members, 1020, 408, 1070, 426, red), 0);
  EXPECT_TRUE(near(at(members, 800, 337), row_fill));           // a member row
  EXPECT_TRUE(near(at(members, 800, 296), {10, 13, 15}));       // between the heading and the rows
  EXPECT_GT(count(members, 1030, 518, 1070, 534, bluish), 10);  // UNBAN in the bans section

  const ui::DecodedImage text = shoot("ready", {"--page", "team_voice"});
  ASSERT_EQ(text.width, 1120);
  EXPECT_GT(count(text, 508, 164, 580, 184, white), 10);  // "# general"
  EXPECT_TRUE(near(at(text, 800, 400), row_fill));        // the thread's frame
  EXPECT_GT(count(text, 516, 208, 560, 224, white), 5);   // Ann's name over her message
  EXPECT_GT(count(text, 516, 256, 560, 272, bluish), 5);  // the player's own name, in the accent
  EXPECT_EQ(count(text, 516, 208, 560, 224, bluish), 0);
  EXPECT_LT(at(text, 1050, 545).r, 70);  // SEND waits for a text
}

TEST_F(PreviewShot, StateNamesAreExact) {
  for (const char* name : {"Ready", "ready "}) {
    const Outcome r = run_preview({"--state", name}, home.path());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "unknown state " + std::string(name) + "\n");
  }
}

namespace tournaments_shots {

struct TournamentScreen {
  const char* variant;
  std::vector<Probe> probes;
};

constexpr Rgba kOrange{255, 138, 76};
constexpr Rgba kAccent{92, 200, 255};
constexpr Rgba kMuted{169, 178, 182};
constexpr Rgba kGold{255, 209, 102};
constexpr Rgba kBar{5, 7, 8};

const TournamentScreen kScreens[] = {
    // The live card's orange edge at the top of the list.
    {"tournaments", {{252, 200, 254, 230, kOrange}}},
    // Opened, the Recent group scrolls into view: grey edges of finished ones in the list.
    {"tournaments_recent", {{252, 400, 254, 580, kMuted}, {252, 200, 254, 230, kOrange, false}}},
    // The stale note in orange in the foot bar.
    {"tournaments_stale", {{252, 620, 800, 645, kOrange}}},
    // The first view brings a live series box (orange outline) into the bracket's view.
    {"tournament_live", {{252, 330, 1100, 576, kOrange}}},
    {"tournament_final", {{252, 330, 1100, 576, kOrange}}},
    {"tournament_16", {{252, 330, 1100, 576, kOrange}}},
    {"tournament_32", {{252, 330, 480, 576, kOrange}}},
    // Sign-up: the panel's accent bar and the primary SIGN UP.
    {"tournament_signup", {{252, 170, 254, 180, kAccent}, {1080, 610, 1090, 615, kAccent}}},
    // The confirmation's SIGN UP over the dimmed page.
    {"tournament_confirm", {{800, 300, 830, 520, kAccent}, {1080, 610, 1090, 615, kAccent, false}}},
    // The roster editor's gold sub.
    {"tournament_roster", {{295, 150, 320, 560, kGold}}},
    // Check-in: orange lines in the panel and the primary CHECK IN.
    {"tournament_checkin", {{328, 195, 800, 245, kOrange}, {1080, 610, 1090, 615, kAccent}}},
    // The withdraw dialog's orange caption.
    {"tournament_withdraw", {{288, 240, 400, 300, kOrange}}},
    // Not the captain: a grey panel and no primary button.
    {"tournament_why", {{252, 170, 254, 180, kMuted}, {1080, 610, 1090, 615, kBar}}},
};

class TournamentShot : public PreviewShot {};

TEST_F(TournamentShot, EveryTournamentScreenDrawsItsPieces) {
  for (const TournamentScreen& screen : kScreens) {
    SCOPED_TRACE(screen.variant);
    const ui::DecodedImage picture = shoot("ready", {"--variant", screen.variant});
    ASSERT_EQ(picture.width, 1120);
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    for (const Probe& probe : screen.probes) {
      EXPECT_EQ(seen(picture, probe), probe.present)
          << "(" << probe.x0 << "," << probe.y0 << ")-(" << probe.x1 << "," << probe.y1 << ")";
    }
  }
}

// The voice channel panel of the team voice preview: the sample has the player (Rook) in the
// General voice channel with Ann talking; its rows read Ann, Cy, Rook from y 208, 44 apart.
TEST_F(TournamentShot, TheVoiceChannelPanelRingsWhoeverTalks) {
  const ui::DecodedImage picture = shoot("ready", {"--page", "team_voice", "--variant", "voice_channel"});
  ASSERT_EQ(picture.width, 1120);
  EXPECT_TRUE(outcome.err.empty()) << outcome.err;
  const Rgba green{111, 220, 140};
  const Rgba accent{92, 200, 255};
  const Probe probes[] = {
      {515, 214, 519, 242, green},          // the ring round Ann's tile in the panel
      {515, 302, 519, 330, green, false},   // none round the player's own
      {880, 225, 925, 230, accent},         // Ann's volume slider (its track at the row's top + 18)
      {880, 300, 985, 332, accent, false},  // no slider on the player's own row
      {283, 230, 288, 250, green},          // Ann's ring in the channel list too
      {264, 207, 278, 221, green},          // the speaker of the channel the player is in
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(seen(picture, probe), probe.present)
        << "(" << probe.x0 << "," << probe.y0 << ")-(" << probe.x1 << "," << probe.y1 << ")";
  }
}

}  // namespace tournaments_shots

namespace voice_shots {

// The tournament screens' probing: a colour seen somewhere in a rectangle.
class VoiceShot : public tournaments_shots::TournamentShot {};

constexpr Rgba kAccent{92, 200, 255};
constexpr Rgba kGreen{111, 220, 140};

// The selected tab's accent underline, 2 points high under its label.
Probe underline(const char* tab, bool present = true) {
  const std::string_view t = tab;
  const int x0 = t == "CHANNELS" ? 855 : t == "MEMBERS" ? 925 : t == "RELAY" ? 993 : 1046;
  return {x0, 128, x0 + 18, 130, kAccent, present};
}

struct VoiceScreen {
  std::vector<std::string> args;
  std::vector<Probe> probes;
};

const VoiceScreen kVoiceScreens[] = {
    // The page opens on CHANNELS; the one invite waiting shows on the SERVERS box's badge.
    {{"--page", "team_voice"},
     {underline("CHANNELS"),
      underline("MEMBERS", false),
      underline("RELAY", false),
      underline("SETTINGS", false),
      {425, 97, 447, 111, kAccent}}},
    // The General voice channel's panel: Ann talks, so her tile has the green ring.
    {{"--page", "team_voice", "--variant", "voice_channel"}, {underline("CHANNELS"), {510, 208, 550, 250, kGreen}}},
    {{"--page", "team_voice", "--variant", "voice_members"}, {underline("MEMBERS"), underline("CHANNELS", false)}},
    {{"--page", "team_voice", "--variant", "voice_relay"}, {underline("RELAY"), underline("CHANNELS", false)}},
    {{"--page", "team_voice", "--variant", "voice_settings"}, {underline("SETTINGS"), underline("CHANNELS", false)}},
};

TEST_F(VoiceShot, EveryVoiceScreenDrawsItsPieces) {
  for (const VoiceScreen& screen : kVoiceScreens) {
    SCOPED_TRACE(screen.args.back());
    const ui::DecodedImage picture = shoot("ready", screen.args);
    ASSERT_EQ(picture.width, 1120);
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    for (const Probe& probe : screen.probes) {
      EXPECT_EQ(seen(picture, probe), probe.present)
          << "(" << probe.x0 << "," << probe.y0 << ")-(" << probe.x1 << "," << probe.y1 << ")";
    }
  }
}

}  // namespace voice_shots

namespace two_factor_shots {

constexpr Rgba kAccent{92, 200, 255};
constexpr Rgba kOrange{255, 138, 76};
constexpr Rgba kRed{255, 77, 77};
constexpr Rgba kGreen{111, 220, 140};
constexpr Rgba kMuted{169, 178, 182};
constexpr Rgba kBright{244, 246, 247};
constexpr Rgba kLight{200, 207, 210};

// The large foot-bar button in the accent: the screen's primary action is ready.
constexpr Probe kPrimary{1080, 610, 1090, 615, kAccent};
constexpr Probe kNoPrimary{1080, 610, 1090, 615, kAccent, false};

struct TwoFactorScreen {
  const char* variant;
  const char* state;
  std::vector<Probe> probes;
};

const TwoFactorScreen kScreens[] = {
    // The code step: what was typed stands in the code field at (252, 412)-(502, 464).
    {"two_factor_app", "sign_in", {{262, 416, 500, 460, kBright}, kPrimary}},
    {"two_factor_email", "sign_in", {{262, 416, 500, 460, kBright}, {522, 430, 620, 446, kMuted}, kPrimary}},
    {"two_factor_held", "sign_in", {{522, 430, 620, 446, kMuted}, kPrimary}},
    {"two_factor_wrong", "sign_in", {{251, 420, 254, 456, kRed}, kPrimary}},
    // A lock-out: the field's outline in orange and no CONFIRM.
    {"two_factor_wait", "sign_in", {{251, 420, 254, 456, kOrange}, kNoPrimary}},
    {"two_factor_backup", "sign_in", {{262, 416, 500, 460, kBright}, {252, 498, 270, 518, kAccent}, kPrimary}},
    // The section's signed-out page: its crumb and SIGN IN.
    {"two_factor_signed_out", "sign_in", {{252, 72, 300, 82, kAccent}, kPrimary}},
    // The settings page's card: "On · authenticator app" in green, MANAGE in the accent.
    {"two_factor_entry", "ready", {{821, 474, 900, 490, kGreen}, {1020, 475, 1073, 492, kAccent}}},
    // Off: no green on the state card, the lines about the methods under it, and TURN ON.
    {"two_factor_off", "ready", {{252, 170, 732, 222, kGreen, false}, {265, 238, 700, 256, kLight}, kPrimary}},
    // On: the green state card and this PC's green line in the trusted devices.
    {"two_factor_on", "ready", {{252, 170, 254, 222, kGreen}, {821, 233, 900, 247, kGreen}, kNoPrimary}},
    {"two_factor_choose", "ready", {{252, 170, 254, 262, kAccent}, kPrimary}},
    {"two_factor_qr", "ready", {{470, 310, 710, 350, kBright}, kPrimary}},
    // The mailed code: the first code in the field, the wait beside it.
    {"two_factor_mail", "ready", {{262, 197, 500, 241, kBright}, {522, 210, 620, 228, kMuted}, kPrimary}},
    {"two_factor_codes", "ready", {{251, 170, 254, 383, kOrange}, {300, 190, 420, 212, kBright}, kPrimary}},
    // Three digits are not a code yet: TURN OFF waits; the notice's green line.
    {"two_factor_turn_off", "ready", {{252, 250, 254, 268, kGreen}, kNoPrimary}},
};

class TwoFactorShot : public PreviewShot {};

TEST_F(TwoFactorShot, EveryTwoFactorScreenDrawsItsPieces) {
  for (const TwoFactorScreen& screen : kScreens) {
    SCOPED_TRACE(screen.variant);
    const ui::DecodedImage picture = shoot(screen.state, {"--variant", screen.variant});
    ASSERT_EQ(picture.width, 1120);
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    for (const Probe& probe : screen.probes) {
      EXPECT_EQ(seen(picture, probe), probe.present)
          << "(" << probe.x0 << "," << probe.y0 << ")-(" << probe.x1 << "," << probe.y1 << ")";
    }
  }
}

// The picture of an app setup: 37 modules of 4 pixels each inside a white quiet zone four
// modules wide, the finder squares' corners dark, and the page's background right outside.
TEST_F(TwoFactorShot, TheQrCodeKeepsItsQuietZone) {
  const ui::DecodedImage picture = shoot("ready", {"--variant", "two_factor_qr"});
  ASSERT_EQ(picture.width, 1120);
  constexpr int kLeft = 252;
  constexpr int kTop = 170;
  constexpr int kModule = 4;
  constexpr int kSide = (37 + 8) * kModule;
  constexpr int kZone = 4 * kModule;
  const Rgba white{255, 255, 255};
  int dark_in_zone = 0;
  for (int y = kTop; y < kTop + kSide; ++y) {
    for (int x = kLeft; x < kLeft + kSide; ++x) {
      const bool zone =
          x < kLeft + kZone || x >= kLeft + kSide - kZone || y < kTop + kZone || y >= kTop + kSide - kZone;
      if (zone && !near(at(picture, x, y), white, 0)) ++dark_in_zone;
    }
  }
  EXPECT_EQ(dark_in_zone, 0);
  const Rgba black{0, 0, 0};
  EXPECT_TRUE(near(at(picture, kLeft + kZone, kTop + kZone), black, 0));                      // top-left finder
  EXPECT_TRUE(near(at(picture, kLeft + kSide - kZone - 1, kTop + kZone), black, 0));          // top-right finder
  EXPECT_TRUE(near(at(picture, kLeft + kZone, kTop + kSide - kZone - 1), black, 0));          // bottom-left finder
  EXPECT_TRUE(near(at(picture, kLeft + kZone + kModule, kTop + kZone + kModule), white, 0));  // its light ring
  EXPECT_TRUE(near(at(picture, kLeft + kSide, kTop + 50), {10, 13, 15}));                     // the page beside it
  EXPECT_TRUE(near(at(picture, kLeft + 50, kTop + kSide), {10, 13, 15}));
  // The first-code field beside the key: its fill inside, its outline, six digits.
  EXPECT_TRUE(near(at(picture, 467, 330), {6, 8, 9}, 2));
  EXPECT_GT(at(picture, 464, 330).r, 60);
}

}  // namespace two_factor_shots

}  // namespace preview_test
}  // namespace vantor
