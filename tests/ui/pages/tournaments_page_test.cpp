// The tournament pages through the application object: whole frames on a headless toolkit
// context, with the preview's own data or a recording engine behind the window.
#include "ui/pages/tournaments_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "../recording_engine.h"
#include "base/log.h"
#include "base/player_texts.h"
#include "imgui_internal.h"
#include "page_frames.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/app/tournaments_navigation.h"
#include "ui/kit/widgets.h"
#include "ui/preview/sample.h"
#include "ui/preview/tournament_sample.h"
#include "ui/preview/tournaments_preview.h"

namespace vantor::ui::tournaments {
namespace tournaments_page_test {

namespace fs = std::filesystem;
using testing::PageFrames;
using testing::RecordingEngine;

// The centre of the large action button, 892 to 1092 across and 606.5 to 658.5 down, where each
// page's main action sits.
const ImVec2 kMainButton{992, 632};

// Escape goes to both the app's own frame input and the toolkit's key state, so code reading
// either one sees the press in the same frame.
void press_escape(PageFrames& frames) {
  FrameInput input;
  input.keys = {{.key = Key::Escape, .pressed = true}};
  frames.gui.press(ImGuiKey_Escape);
  frames.frame(input);
}

// The point of a column where the widget with this id is under the pointer; none when it is
// nowhere along it.
std::optional<ImVec2> find_widget(PageFrames& frames, float x, float top, float bottom, ImGuiID id) {
  // Steps down the column 3 points at a time with the button up, running one frame per step so the
  // hover is worked out anew, and returns the first hovered point; a widget thinner than 3 points
  // can be stepped over.
  for (float y = top; y < bottom; y += 3) {
    frames.gui.mouse({x, y}, false);
    frames.frame();
    if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2{x, y};
  }
  return std::nullopt;
}

// Samples are built from the current time and the id must be among them, since the find result is
// dereferenced. Without the player, an unshared copy drops its me block so the shared sample stays
// untouched.
std::shared_ptr<const TournamentPage> sample_page(std::int64_t id, bool with_me = true) {
  const std::vector<json::Value> samples = sample_tournaments(now_unix_seconds());
  auto page = sample_detail_page(*find_sample_by_id(samples, id));
  if (with_me) return page;
  auto copy = unshare_tournament_page(page);
  copy->tournament.me.reset();
  return copy;
}

std::unique_ptr<PageFrames> preview(std::string_view variant) {
  AppStart start;
  start.preview_state = build_sample_state(Screen::Ready, now_unix_seconds());
  auto app = std::make_unique<LauncherApp>(std::move(start));
  // The variant name is set before apply_tournaments_preview reads it; one frame then runs so each
  // test starts after a full first frame.
  app->variant_name = std::string(variant);
  apply_tournaments_preview(*app, now_unix_seconds());
  auto frames = std::make_unique<PageFrames>(std::move(app));
  frames->frame();
  return frames;
}

class WithEngine : public ::testing::Test {
 protected:
  WithEngine() {
    // The app takes ownership of the engine, so engine is a non-owning pointer that stays valid
    // only while frames holds the app.
    auto owned = std::make_unique<RecordingEngine>();
    engine = owned.get();
    // Starts ready and signed in as user 1, with the app opening straight on the tournaments page.
    engine->state.screen = Screen::Ready;
    engine->state.account = User{.id = 1, .name = "Rook"};
    AppStart start;
    start.engine = std::move(owned);
    start.start_page = Page::Tournaments;
    frames = std::make_unique<PageFrames>(std::make_unique<LauncherApp>(std::move(start)));
  }
  void show(std::shared_ptr<const TournamentPage> page) {
    // Selection, detail and a detail time of now are set together so the page shows this
    // tournament's detail.
    engine->tournaments.selected = page->tournament.id;
    engine->tournaments.detail = std::move(page);
    engine->tournaments.detail_time = now_unix_seconds();
  }
  // True when the recorded calls hold this exact string at least once.
  bool called(const std::string& call) const { return std::ranges::count(engine->calls, call) > 0; }

  RecordingEngine* engine = nullptr;
  std::unique_ptr<PageFrames> frames;
};

TEST(TournamentPages, EscapeClosesTheDialogThenTheDetailThenLeavesThePage) {
  // The withdraw preview opens with a dialog over tournament 10's detail; each Escape peels one
  // layer: the dialog, then the selection, then the page itself, landing on Play.
  const auto frames = preview("tournament_withdraw");
  LauncherApp& app = *frames->app;
  ASSERT_TRUE(app.tournaments.dialog);
  press_escape(*frames);
  EXPECT_FALSE(app.tournaments.dialog);
  EXPECT_EQ(app.preview_tournaments->selected, 10);
  press_escape(*frames);
  EXPECT_FALSE(app.preview_tournaments->selected);
  EXPECT_EQ(app.current_page, Page::Tournaments);
  press_escape(*frames);
  EXPECT_EQ(app.current_page, Page::Play);
}

TEST(TournamentPages, ACardOpensItsTournamentAndBackToTheListClosesIt) {
  const auto frames = preview("tournaments");
  // The click opens tournament 7 with no detail tab chosen yet; the main button then goes back to
  // the list by clearing the selection.
  frames->click({600, 215});  // the live card at the top of the list
  ASSERT_EQ(frames->app->preview_tournaments->selected, 7);
  ASSERT_TRUE(frames->app->preview_tournaments->detail);
  EXPECT_EQ(frames->app->preview_tournaments->detail->tournament.name, "Friday Night Cup");
  EXPECT_EQ(frames->app->tournaments.tab, tournaments::DetailTab::NotChosen);
  frames->click(kMainButton);
  EXPECT_FALSE(frames->app->preview_tournaments->selected);
}

TEST(TournamentPages, OpeningAnIdOnlyTheLiveSamplesHaveAndOneNoSampleHas) {
  const auto frames = preview("tournaments");
  // Id 20 resolves to a sample detail, while 424242 is selected with no detail, and a frame drawn
  // in that state must not crash.
  open_tournament(*frames->app, true, 20, now_unix_seconds());
  ASSERT_TRUE(frames->app->preview_tournaments->detail);
  EXPECT_EQ(frames->app->preview_tournaments->detail->tournament.name, "Sunday Showdown");
  open_tournament(*frames->app, true, 424242, now_unix_seconds());
  EXPECT_EQ(frames->app->preview_tournaments->selected, 424242);
  EXPECT_FALSE(frames->app->preview_tournaments->detail);
  frames->frame();  // "One moment" with nothing to load, and no crash
}

// A card's long texts stay in their room: an 80-character winner takes at most half of the card
// right of the mode box, and a 12-character mode label stays inside its box.
TEST(TournamentPages, LongCardTextsAreShortenedToTheCardsRoom) {
  const auto frames = preview("tournaments");
  // A copy of the list is edited and swapped in as a new shared vector; show_recent makes the
  // finished cards, which carry the long winner, visible.
  auto list = *frames->app->preview_tournaments->list;
  ASSERT_FALSE(list.empty());
  for (Tournament& t : list) {
    t.mode_label = "TEAMS OF TEN";
    if (t.state == TournamentState::Finished) t.winner = std::string(80, 'W');
  }
  ASSERT_TRUE(std::ranges::any_of(list, [](const Tournament& t) { return !t.winner.empty(); }));
  frames->app->preview_tournaments->list = std::make_shared<const std::vector<Tournament>>(std::move(list));
  frames->app->tournaments.show_recent = true;
  frames->frame();
  frames->frame();
  const Colour muted = opaque(palette::kMuted);
  const Colour accent = opaque(palette::kAccent);
  const float card_left = 252;
  bool status_seen = false;
  std::vector<ImDrawVert> drawn;  // the page's cards are in a child area with a draw list of its own
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int i = 0; i < data.CmdListsCount; ++i) {
    drawn.insert(drawn.end(), data.CmdLists[i]->VtxBuffer.begin(), data.CmdLists[i]->VtxBuffer.end());
  }
  for (const ImDrawVert& v : drawn) {
    // Only vertices in the list's band, y 164 to 583, are checked: accent ones must leave the 68
    // to 82 gap after the card's left edge empty, and muted ones right of 340 must lie past 660.
    if (v.pos.y < 164 || v.pos.y > 583) continue;
    // Between the mode box (which ends 68 right of the card's left) and the title (at 82).
    if (v.col == accent) {
      EXPECT_FALSE(v.pos.x > card_left + 68 && v.pos.x < card_left + 82) << v.pos.x;
    }
    if (v.col == muted && v.pos.x > 340) {
      status_seen = true;
      EXPECT_GT(v.pos.x, 660) << v.pos.y;  // the right half of the card's text room
    }
  }
  // Keeps the check from passing with nothing checked: at least one muted vertex right of 340 must
  // have been drawn.
  EXPECT_TRUE(status_seen);
}

TEST(TournamentPreview, ASignedOutPreviewShowsNoPlayersBlocks) {
  AppStart start;
  // Built from the sign-in screen state, the roster preview must strip the player block from every
  // list entry and from the detail, yet still open on the tournaments page.
  start.preview_state = build_sample_state(Screen::SignIn, now_unix_seconds());
  LauncherApp app(std::move(start));
  app.variant_name = "tournament_roster";
  apply_tournaments_preview(app, now_unix_seconds());
  ASSERT_TRUE(app.preview_tournaments && app.preview_tournaments->list && app.preview_tournaments->detail);
  for (const Tournament& t : *app.preview_tournaments->list) EXPECT_FALSE(t.me) << t.name;
  EXPECT_FALSE(app.preview_tournaments->detail->tournament.me);
  EXPECT_EQ(app.current_page, Page::Tournaments);
}

TEST(TournamentPreview, TheStaleListIsFromTwoAndAHalfMinutesAgo) {
  const auto frames = preview("tournaments_stale");
  // The age must fall between 150 and 160 seconds, leaving room for the clock to move between
  // building the preview and reading it.
  const std::int64_t age = now_unix_seconds() - frames->app->preview_tournaments->list_time;
  EXPECT_GE(age, 150);
  EXPECT_LE(age, 160);
  EXPECT_EQ(frames->app->preview_tournaments->list_error, "The server isn\u2019t answering");
}

TEST(ThinBar, ThumbSizeAndPlace) {
  EXPECT_FALSE(thin_bar(400, 401, 0));  // all of it shows
  // Traced: the thumb is view squared over content, 400*400/800 = 200, and the position is offset
  // over the scroll range times the free track, 400/400*200 = 200, with 900 clamped to the same
  // 200. For 100 over 10000 the thumb would be 1 and rises to 18, and 4950 of 9900 scrolled puts
  // it at 0.5*82 = 41.
  const struct {
    float view, content, offset;
    ThinBar bar;
  } cases[] = {
      {400, 800, 0, {0, 200}},
      {400, 800, 400, {200, 200}},
      {400, 800, 900, {200, 200}},   // past the end: clamped
      {100, 10000, 4950, {41, 18}},  // the thumb stays at least 18 long
  };
  for (const auto& c : cases) {
    const auto bar = thin_bar(c.view, c.content, c.offset);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->position, c.bar.position) << c.offset;
    EXPECT_EQ(bar->thumb, c.bar.thumb) << c.offset;
  }
}

TEST(TournamentPreview, NamesAreExact) {
  // Only exact preview names match: a capital, a trailing space, a missing letter or an empty name
  // all fail.
  for (std::string_view name : {"tournaments", "tournament_why", "tournament_32"}) {
    EXPECT_TRUE(tournament_preview_names(name)) << name;
  }
  for (std::string_view name : {"Tournaments", "tournaments ", "tournament", ""}) {
    EXPECT_FALSE(tournament_preview_names(name)) << name;
  }
}

TEST_F(WithEngine, SignInToSignUpRemembersTheTournamentUntilTheSignIn) {
  // Signed out with tournament 9 shown without a player block, the main button sends the player to
  // Play with 9 kept as the open request across frames there.
  engine->state.account.reset();
  engine->state.screen = Screen::SignIn;
  show(sample_page(9, false));
  frames->frame();
  frames->click(kMainButton);  // SIGN IN TO SIGN UP
  EXPECT_EQ(frames->app->current_page, Page::Play);
  EXPECT_EQ(frames->app->tournaments.open_request, 9);
  frames->frame();
  EXPECT_EQ(frames->app->tournaments.open_request, 9);  // kept on PLAY, where the sign-in is

  // Once an account appears and the engine's selection is cleared, the app returns to tournaments,
  // asks the engine to select 9, clears the request and refreshes with on_page set.
  engine->state.account = User{.id = 1};
  engine->tournaments.selected.reset();
  frames->frame();
  EXPECT_EQ(frames->app->current_page, Page::Tournaments);
  EXPECT_FALSE(frames->app->tournaments.open_request);
  EXPECT_TRUE(called("select 9"));
  ASSERT_FALSE(engine->refreshes.empty());
  EXPECT_TRUE(engine->refreshes.back().on_page);
}

TEST_F(WithEngine, APendingRequestIsDroppedOnAnotherPage) {
  // A request left pending while on another page, here Settings, is dropped and the refresh is
  // made with on_page false; back() needs the frame to have recorded at least one refresh.
  engine->state.account.reset();
  frames->app->tournaments.open_request = 9;
  frames->app->current_page = Page::Settings;
  frames->frame();
  EXPECT_FALSE(frames->app->tournaments.open_request);
  EXPECT_FALSE(engine->refreshes.back().on_page);
}

TEST_F(WithEngine, CheckInStartsAtOnceAndWaitsWhileItRuns) {
  // The first click goes straight to the engine for tournament 10 with no dialog in between; once
  // an action runs, clicking the same spot records no call at all.
  show(sample_page(10));
  frames->frame();
  frames->click(kMainButton);  // CHECK IN
  EXPECT_TRUE(called("action 3 10"));
  EXPECT_FALSE(frames->app->tournaments.dialog);

  engine->calls.clear();
  engine->tournaments.running_action = TournamentAction::CheckIn;
  frames->click(kMainButton);  // ONE MOMENT…
  EXPECT_TRUE(engine->calls.empty());
}

TEST_F(WithEngine, TheRosterDialogSavesThePickAndShowsARefusal) {
  // Tournament 8 without the player block is re-shared with can_sign_up set, and a six-member team
  // marked loaded is put in place, so the main button offers the team sign-up.
  show(sample_page(8, false));
  auto page = unshare_tournament_page(engine->tournaments.detail);
  page->tournament.me = TournamentMe{.can_sign_up = true};
  engine->tournaments.detail = page;
  engine->tournaments.my_team =
      std::make_shared<const MyTeam>(MyTeam{.members = {{.id = 1, .name = "Rook", .role = "owner"},
                                                        {.id = 2, .name = "Haldor", .role = "captain"},
                                                        {.id = 3, .name = "Vex"},
                                                        {.id = 4, .name = "Mara"},
                                                        {.id = 5, .name = "Juno"},
                                                        {.id = 6, .name = "Kite"}},
                                            .id = 4,
                                            .name = "Nordic",
                                            .tag = "NRD"});
  engine->tournaments.team_loaded = true;
  frames->frame();
  frames->click(kMainButton);  // SIGN UP YOUR TEAM
  ASSERT_TRUE(frames->app->tournaments.dialog);
  EXPECT_TRUE(called("my team"));
  // The pick starts with only the player, id 1, as a starter; roster_pick_move then moves each
  // other member in turn, and the recorded action lists all six ids.
  EXPECT_EQ(std::get<RosterPick>(*frames->app->tournaments.dialog).starters, (std::vector<std::int64_t>{1}));
  for (std::int64_t id : {2, 3, 4, 5, 6}) roster_pick_move(std::get<RosterPick>(*frames->app->tournaments.dialog), id);
  frames->frame();

  // The save button is searched for down x 760 between 300 and 640 rather than hit at a fixed
  // point, since its place depends on the dialog's content.
  const auto go = find_widget(*frames, 760, 300, 640, widget_id("btn", "roster-go"));
  ASSERT_TRUE(go);
  frames->click(*go);
  // Saving clears any earlier notice, sends the sign-up for tournament 8 and marks the dialog as
  // saving.
  EXPECT_TRUE(called("clear tournament notice"));
  EXPECT_TRUE(called("action 0 8 p1 p2 p3 p4 p5 s6"));
  EXPECT_TRUE(frames->app->tournaments.roster_saving);

  // Escape is taken but the dialog stays while the save runs.
  engine->tournaments.running_action = TournamentAction::SignUp;
  press_escape(*frames);
  EXPECT_TRUE(frames->app->tournaments.dialog);
  EXPECT_EQ(frames->app->current_page, Page::Tournaments);

  // A refusal for this tournament, once nothing runs: the dialog is editable again with it.
  engine->tournaments.running_action.reset();
  engine->tournaments.notice = ActionNotice{.text = "That team is full.", .tournament_id = 8, .ok = false};
  frames->frame();
  EXPECT_FALSE(frames->app->tournaments.roster_saving);
  EXPECT_EQ(frames->app->tournaments.dialog_error, "That team is full.");
  ASSERT_TRUE(frames->app->tournaments.dialog);

  // Another try that goes through closes it (the error line moved the button).
  const auto again = find_widget(*frames, 760, 300, 640, widget_id("btn", "roster-go"));
  ASSERT_TRUE(again);
  frames->click(*again);
  EXPECT_TRUE(frames->app->tournaments.roster_saving);
  // An ok notice for tournament 8 ends the save and closes the dialog.
  engine->tournaments.notice = ActionNotice{.text = "Signed up.", .tournament_id = 8, .ok = true};
  frames->frame();
  EXPECT_FALSE(frames->app->tournaments.dialog);
}

TEST_F(WithEngine, LeavingThePageClosesTheDialog) {
  show(sample_page(10));
  // A dialog and a save flag left set while on Play are both cleared by the next frame.
  frames->app->tournaments.dialog = WithdrawDialog{10};
  frames->app->tournaments.roster_saving = true;
  frames->app->current_page = Page::Play;
  frames->frame();
  EXPECT_FALSE(frames->app->tournaments.dialog);
  EXPECT_FALSE(frames->app->tournaments.roster_saving);
}

// A stand-in xdg-open first on PATH writes what it was given into a file.
class RulesLink : public WithEngine {
 protected:
  // bin goes first on PATH so this xdg-open is found before any other; the file stream is a
  // temporary, closed and flushed before chmod makes the script executable. Each run appends its
  // first argument and a newline to opened.
  RulesLink() {
    env.put_first_on_path(bin.path());
    const fs::path script = bin.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    ::chmod(script.c_str(), 0755);
  }
  void show_link(const std::string& link) {
    // Starts from an unshared copy of sample 9 with the player block, so setting the link leaves
    // the sample intact, then picks the Overview tab for the rules link.
    auto page = unshare_tournament_page(sample_page(9));
    page->tournament.link = link;
    show(page);
    frames->app->tournaments.tab = tournaments::DetailTab::Overview;
  }
  test::TempDir bin;
  // Initialised from bin, so bin must stay declared above it.
  fs::path opened = bin.path() / "opened";
  test::ScopedEnv env;
};

TEST_F(RulesLink, RulesAndStreamOpensOnlyAnHttpsLink) {
  // A plain http link is refused and leaves a warning in the log tail.
  show_link("http://vantor.example/rules");
  frames->frame();
  const ImGuiID id = widget_id("rules-link", "9");
  auto at = find_widget(*frames, 252 + 96 + 20, 250, 576, id);
  ASSERT_TRUE(at);
  frames->click(*at);
  EXPECT_NE(read_log_tail(300).find("WARN a link that isn't https was not opened"), std::string::npos);

  show_link("https://vantor.example/rules");
  frames->frame();
  at = find_widget(*frames, 252 + 96 + 20, 250, 576, id);
  ASSERT_TRUE(at);
  frames->click(*at);
  std::string text;
  // The script runs as its own process, so the file is polled until it has text instead of being
  // read once.
  test::eventually([&] {
    text = test::read_file(opened);
    return !text.empty();
  });
  // Exactly one line was written, so only the https click reached the opener.
  EXPECT_EQ(text, "https://vantor.example/rules\n");
}

}  // namespace tournaments_page_test
}  // namespace vantor::ui::tournaments
