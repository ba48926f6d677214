// The side pages over a real engine against the fake service: what the page sends and opens.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>

#include "base/log.h"
#include "core/engine/engine.h"
#include "core/engine/launcher_update.h"
#include "page_frames.h"
#include "support/engine_fixture.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "ui/app/dialogs.h"
#include "ui/kit/widgets.h"
#include "ui/model/main_view.h"
#include "ui/pages/report_bug.h"

namespace vantor::ui::pages {
namespace pages_engine_test {

namespace fs = std::filesystem;

class PagesWithEngine : public test::EngineTest {
 protected:
  PagesWithEngine() {
    service_.on("POST", "/v1/auth/refresh", [](const test::FakeRequest&, httplib::Response& res) {
      res.set_content(json::dump_compact(token_answer(7, "access-1", "refresh-x")), "application/json");
    });
    store_token("stored-refresh-token");
    start_engine();
    engine_->state.with([](EngineState& s) {
      s.account = User{.id = 7, .name = "Rook"};
      s.screen = Screen::Ready;
      s.busy = false;
    });
  }
  ui::testing::PageFrames open(Page page) {
    AppStart start;
    start.engine = engine_for_window(engine_);
    start.start_page = page;
    return ui::testing::PageFrames(std::make_unique<LauncherApp>(std::move(start)));
  }
};

TEST_F(PagesWithEngine, AReportSentFromThePageCarriesTheTitleTheTextAndTheLogs) {
  log_info("page report marker 5c2e");
  service_.answer_json("POST", "/v1/launcher/bug-report", 200, {{"id", 42}});
  ui::testing::PageFrames frames = open(Page::ReportBug);
  frames.frame();
  frames.app->bug_form.title = "The scoreboard closes the game";
  frames.app->bug_form.body = "Opened the scoreboard in a match; the game closed.";
  frames.click({1000, 632});
  join_workers();
  const auto sent = service_.requests_to("/v1/launcher/bug-report");
  ASSERT_EQ(sent.size(), 1u);
  const json::Value body = *json::parse_strict(sent[0].body);
  EXPECT_EQ(body["title"], "The scoreboard closes the game");
  EXPECT_EQ(body["text"], "Opened the scoreboard in a match; the game closed.");
  EXPECT_NE(body["log"].get<std::string>().find("page report marker 5c2e"), std::string::npos);

  frames.frame();
  EXPECT_TRUE(frames.app->bug_form.title.empty());
  EXPECT_TRUE(frames.app->bug_form.body.empty());
  const BugReportModel shown = build_bug_report(frames.app->frame_state, "", "");
  EXPECT_EQ(shown.status, "Report #42 sent. Thank you.");
  EXPECT_EQ(shown.button, "REPORT SENT");
}

// Typed into the page's fields as the player types: every script, an emoji beyond U+FFFF and a
// combining mark reach the service exactly as typed.
TEST_F(PagesWithEngine, AReportTypedInEveryScriptArrivesByteForByte) {
  service_.answer_json("POST", "/v1/launcher/bug-report", 200, {{"id", 43}});
  ui::testing::PageFrames frames = open(Page::ReportBug);
  frames.frame();
  const std::string title = "Игра падает 游戏崩溃 Ελληνικά مرحبا \xF0\x9F\x8E\xAE ok";
  const std::string first_line =
      "Cafe\xCC\x81 \xF0\x9F\x8E\xAE \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // e + U+0301, 🎮, Hebrew
  const std::string second_line = "田中 محمد \xF0\x9D\x84\x9E.";         // 𝄞
  frames.click({400, 200});                                              // the title field
  frames.type(title);
  frames.press_enter(false);  // on to the text box
  frames.type(first_line);
  frames.press_enter(false);
  frames.type(second_line);
  EXPECT_EQ(frames.app->bug_form.title, title);
  EXPECT_EQ(frames.app->bug_form.body, first_line + "\n" + second_line);
  frames.click({1000, 632});
  join_workers();
  const auto sent = service_.requests_to("/v1/launcher/bug-report");
  ASSERT_EQ(sent.size(), 1u);
  const json::Value body = *json::parse_strict(sent[0].body);
  EXPECT_EQ(body["title"].get<std::string>(), title);
  EXPECT_EQ(body["text"].get<std::string>(), first_line + "\n" + second_line);
}

TEST_F(PagesWithEngine, OpenLogsFolderHandsTheLogsFolderToTheOpener) {
  // A stand-in xdg-open first on PATH writes what it was given into a file.
  const test::TempDir bin;
  const fs::path opened = bin.path() / "opened";
  test::ScopedEnv env;
  env.put_first_on_path(bin.path());
  const fs::path script = bin.path() / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  ::chmod(script.c_str(), 0755);
  const fs::path logs = home_.path() / "data" / "logs";

  ui::testing::PageFrames frames = open(Page::Settings);
  const float x = 252 + frames.measure([] {
    const ButtonStyle style{12, 2.5f, ButtonStyle::kSecondary};
    return button_width("VERIFY FILES", style) + 8 + button_width("CLEAR CACHE", style) + 8;
  });
  frames.frame();
  frames.click({x + 6, 528});
  join_workers();
  EXPECT_TRUE(test::eventually([&] { return test::read_file(opened) == logs.string() + "\n"; }))
      << test::read_file(opened);
  EXPECT_TRUE(fs::is_directory(logs));
}

// Where the desktop shows no folder (no opener at all, or one with nothing to show folders with), or
// no folder is there, OPEN LOGS FOLDER and OPEN say so over the window with the folder's path, which
// COPY PATH puts on the clipboard; OK closes the note. A folder shown needs no word.
TEST_F(PagesWithEngine, AnOpenThatShowsNothingSaysSoWithTheFolder) {
  const fs::path logs = home_.path() / "data" / "logs";
  const fs::path missing = install_dir_.path() / "gone";
  const struct {
    const char* name;
    const char* opener;  // the stand-in xdg-open's script; none: no opener on PATH
    bool logs;           // OPEN LOGS FOLDER, else the install folder's OPEN
    std::optional<FolderNote> note;
  } cases[] = {
      {"no opener", nullptr, true, FolderNote{.folder = logs, .why = FolderShown::NoFileManager}},
      {"an opener with no file manager", "#!/bin/sh\nexit 3\n", true,
       FolderNote{.folder = logs, .why = FolderShown::NoFileManager}},
      {"a file manager", "#!/bin/sh\nexit 0\n", true, std::nullopt},
      {"no folder there", "#!/bin/sh\nexit 0\n", false, FolderNote{.folder = missing, .why = FolderShown::NotThere}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir bin;
    test::ScopedEnv env;
    env.set("PATH", bin.path().string());
    if (c.opener != nullptr) {
      std::ofstream(bin.path() / "xdg-open") << c.opener;
      ::chmod((bin.path() / "xdg-open").c_str(), 0755);
    }
    engine_->state.with([&](EngineState& s) { s.install_dir = missing; });
    ui::testing::PageFrames frames = open(Page::Settings);
    const float logs_x = 252 + frames.measure([] {
      const ButtonStyle style{12, 2.5f, ButtonStyle::kSecondary};
      return button_width("VERIFY FILES", style) + 8 + button_width("CLEAR CACHE", style) + 8;
    });
    frames.frame();
    frames.click(c.logs ? ImVec2{logs_x + 6, 528} : ImVec2{790, 190});
    join_workers();
    frames.frame();
    EXPECT_EQ(frames.app->folder_note, c.note);
    if (!c.note) continue;
    TwoButtonLayout layout;
    frames.gui.frame([&] { layout = layout_folder_note(current_fonts(), *c.note); });
    frames.click(layout.other.centre());
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), c.note->folder.string());
    EXPECT_TRUE(frames.app->folder_note.has_value());
    frames.click(layout.main.centre());
    EXPECT_FALSE(frames.app->folder_note.has_value());
  }
}

// Whether the last frame drew a vertex of `colour` inside `area`, in any of its draw lists (the
// pages draw in child areas of their own); text glyphs carry their colour on every vertex.
bool drew_colour(const Rect& area, Colour colour) {
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawVert& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col == colour && area.contains(v.pos)) return true;
    }
  }
  return false;
}

TEST_F(PagesWithEngine, AnUpdatePressedDuringADownloadShowsTheNoteInTheButtonsPlaceAndRunsOnce) {
  engine_->state.with([&](EngineState& s) {
    change_document(s, [](LauncherDocument& d) { d.latest = "9.0.0"; });
    change_document(s, [&](LauncherDocument& d) {
      d.downloads = {{"linux", LauncherDownload{.url = service_.url("/dl/launcher-9.0.0"),
                                                .size = 100,
                                                .sha256 = std::string(64, 'a'),
                                                .signature = "c2lnbmF0dXJl"}}};
    });
    s.update = launcher_update::Offered{.version = "9.0.0"};
    s.screen = Screen::Downloading;
    s.busy = true;
  });
  engine_->job_running = true;  // a game download runs
  const Rect banner_right{{900, 41}, {1093, 69}};
  const Rect card_line{{821, 400}, {1072, 424}};
  const Colour muted = opaque(palette::kMuted);
  const Colour accent = opaque(palette::kAccent);

  ui::testing::PageFrames frames = open(Page::Settings);
  frames.frame();
  ASSERT_TRUE(drew_colour(card_line, accent));  // UPDATE THE LAUNCHER
  ASSERT_FALSE(drew_colour(card_line, muted));
  frames.click({840, 414});
  join_workers();
  EXPECT_EQ(engine_->state.with([](EngineState& s) { return s.note; }), kUpdateAfterDownloadNote);
  EXPECT_TRUE(engine_->update_after_job);

  // The next frame shows the note in the button's place, on the card and on the banner.
  frames.frame();
  EXPECT_TRUE(drew_colour(card_line, muted));
  EXPECT_FALSE(drew_colour(card_line, accent));
  EXPECT_TRUE(drew_colour(banner_right, muted));
  EXPECT_FALSE(drew_colour(banner_right, opaque(tone_rgb(static_cast<Tone>(ViewBanner::kInfo)))));

  // Whole on the card's one line.
  EXPECT_FALSE(frames.measure([] {
    return layout_text_elided(current_fonts(), kUpdateAfterDownloadNote, 12, Family::Regular, 0, 0, 250).elided;
  }));

  // Pressing where the buttons were does nothing more: no second update starts.
  engine_->update_after_job = false;
  frames.click({840, 414});
  frames.click({1050, 55});
  join_workers();
  EXPECT_FALSE(engine_->update_after_job);
  EXPECT_FALSE(engine_->update_running);
  EXPECT_TRUE(service_.requests_to("/dl/launcher-9.0.0").empty());
}

}  // namespace pages_engine_test
}  // namespace vantor::ui::pages
