// The launcher's main road in a real window (SDL's offscreen driver), over the fake service and
// download host: sign in, INSTALL with its progress, PLAY starts the stand-in game, and the
// game's end brings the window back. The test steps the same actions the buttons give, one
// stage after the other, each with its own deadline; a picture of every stage is kept in the
// test folder ("road-shots").

#include "support/main_road.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ui_wake.h"
#include "core/engine/engine.h"
#include "main/window.h"
#include "support/engine_fixture.h"
#include "ui/app/app.h"
#include "ui/app/carry_out.h"
#include "ui/shell/shell.h"

namespace vantor {
namespace main_road_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStageDeadline = 30s;
constexpr std::uint64_t kDataBytes = 6 * 1024 * 1024;
// 6 MiB at 6,144 KB/s: about a second of download, long enough for frames to see it move.
constexpr std::uint32_t kSpeedLimitKbps = 6144;

// Passes everything on to the shell's window and keeps the commands the application sent.
class RecordingWindow final : public ui::WindowContext {
 public:
  explicit RecordingWindow(ui::WindowContext& real) : real_(real) {}
  void request_repaint() override { real_.request_repaint(); }
  void request_repaint_after(std::chrono::milliseconds delay) override { real_.request_repaint_after(delay); }
  void send(ui::WindowCommand command) override {
    sent.push_back(command);
    real_.send(std::move(command));
  }
  std::vector<ui::WindowCommand> sent;

 private:
  ui::WindowContext& real_;
};

// What the driver saw along the road.
struct RoadRecord {
  std::vector<std::string> reached;
  std::string failure;  // the stage that didn't come in time, and the screen then
  bool saw_partial_progress = false;
  // Every window command the launcher sent, with the screen of the frame that sent it.
  std::vector<std::pair<Screen, ui::WindowCommand>> commands;
  std::vector<fs::path> pictures;
};

struct Stage {
  std::string name;
  // The stage is reached when this holds for the frame's copy of the engine state.
  std::function<bool(const EngineState&, const ui::FrameInput&)> reached;
  // Then, once its picture is taken, the driver does what the player would.
  std::function<void(ui::LauncherApp&, ui::Frame&)> then;
};

// Wraps the launcher's application object, runs its frames as the shell would, and after each
// frame's drawing steps the road.
class RoadDriver final : public ui::App {
 public:
  RoadDriver(std::unique_ptr<ui::App> app, std::vector<Stage> stages, fs::path shots, RoadRecord& record)
      : owned_(std::move(app)),
        app_(dynamic_cast<ui::LauncherApp&>(*owned_)),
        stages_(std::move(stages)),
        shots_(std::move(shots)),
        record_(record),
        stage_started_(std::chrono::steady_clock::now()) {}

  void logic(ui::Frame& frame) override {
    RecordingWindow window(frame.context());
    ui::DragArea drag;
    ui::Frame inner(frame.input(), window, drag);
    app_.logic(inner);
    frame.set_drag_area(std::move(drag));
    keep(window.sent);
  }

  void ui(ui::Frame& frame) override {
    RecordingWindow window(frame.context());
    ui::DragArea drag;
    ui::Frame inner(frame.input(), window, drag);
    app_.ui(inner);
    step(frame, inner);
    keep(window.sent);
    // The driver's own pulse, so that a stage's deadline is noticed even when nothing changes.
    frame.request_repaint_after(50ms);
  }

  ui::Rgb clear_colour() const override { return app_.clear_colour(); }

 private:
  void keep(const std::vector<ui::WindowCommand>& sent) {
    for (const auto& c : sent) record_.commands.emplace_back(app_.frame_state.screen, c);
  }

  // The driver's own requests (the pictures) go to the window past the record; the player's
  // actions go through the application's frame.
  void step(ui::Frame& window, ui::Frame& frame) {
    if (finished_) return;
    const EngineState& state = app_.frame_state;
    if (state.screen == Screen::Downloading && state.job.done_bytes > 0 &&
        state.job.done_bytes < state.job.total_bytes) {
      record_.saw_partial_progress = true;
    }
    const Stage& stage = stages_[next_];
    if (picture_asked_) {
      // The launcher writes the picture that comes back with the path it was asked with.
      if (!frame.input().screenshot) return;
      picture_asked_ = false;
      if (stage.then) stage.then(app_, frame);
      stage_started_ = std::chrono::steady_clock::now();
      if (++next_ == stages_.size()) finished_ = true;
      return;
    }
    if (stage.reached(state, frame.input())) {
      record_.reached.push_back(stage.name);
      const fs::path picture = shots_ / (std::to_string(next_ + 1) + "-" + stage.name + ".png");
      record_.pictures.push_back(picture);
      window.send(ui::command::Screenshot{picture.string()});
      picture_asked_ = true;
      return;
    }
    if (std::chrono::steady_clock::now() - stage_started_ > kStageDeadline) {
      record_.failure = "\"" + stage.name + "\" didn't come; the screen is " +
                        std::to_string(static_cast<int>(state.screen)) + ", notice: " + state.message;
      finished_ = true;
      ui::carry_out(app_, frame, {ui::request::Quit{}}, 0);
    }
  }

  std::unique_ptr<ui::App> owned_;
  ui::LauncherApp& app_;
  std::vector<Stage> stages_;
  fs::path shots_;
  RoadRecord& record_;
  std::size_t next_ = 0;
  bool picture_asked_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point stage_started_;
};

std::string describe(const ui::WindowCommand& command) {
  if (const auto* m = std::get_if<ui::command::Minimized>(&command)) return m->minimized ? "minimise" : "restore";
  if (const auto* v = std::get_if<ui::command::Visible>(&command)) return v->visible ? "show" : "hide";
  if (std::holds_alternative<ui::command::Focus>(command)) return "focus";
  if (std::holds_alternative<ui::command::Close>(command)) return "close";
  return "another command";
}

class MainRoadTest : public test::EngineTest {
 protected:
  MainRoadTest() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::write_file(home_ / "config/settings.json", R"({"install_dir":")" + install_dir_.path().string() +
                                                         R"(","speed_limit_kbps":)" + std::to_string(kSpeedLimitKbps) +
                                                         "}");
    LauncherEnv env = make_env();
    env.notifier = wake_ui;
    // The real clock: the road runs in real time, like a player's.
    engine_ = new_engine(std::move(env), {.tasks = tasks_});
  }

  const fs::path game_started_ = home_ / "game-started";
  const fs::path end_game_ = home_ / "end-game";
  test::MainRoad road_{service_,
                       {.game_actions = {"out:the stand-in game runs\\n", "touch:" + game_started_.string(),
                                         "wait:" + end_game_.string()},
                        .data_bytes = kDataBytes}};
};

TEST_F(MainRoadTest, SignInInstallPlayAndBack) {
  const test::MainRoadOptions& road = road_.options();
  const fs::path end_game = end_game_;
  const fs::path game_started = game_started_;
  using State = const EngineState&;
  using Input = const ui::FrameInput&;
  std::vector<Stage> stages = {
      {"sign-in", [](State s, Input) { return s.screen == Screen::SignIn; },
       [&](ui::LauncherApp& app, ui::Frame& frame) {
         app.login_text = road.login;
         app.password_text = road.password;
         ui::carry_out(app, frame, {ui::UiAction::SignIn}, 0);
       }},
      {"install", [](State s, Input) { return s.screen == Screen::Install && s.account.has_value(); },
       [](ui::LauncherApp& app, ui::Frame& frame) { ui::carry_out(app, frame, {ui::UiAction::Install}, 0); }},
      {"downloading",
       [](State s, Input) {
         return s.screen == Screen::Downloading && s.job.done_bytes > 0 && s.job.done_bytes < s.job.total_bytes;
       },
       {}},
      {"ready", [](State s, Input) { return s.screen == Screen::Ready && s.installed; },
       [](ui::LauncherApp& app, ui::Frame& frame) { ui::carry_out(app, frame, {ui::UiAction::Play}, 0); }},
      {"playing", [&](State s, Input) { return s.screen == Screen::Playing && fs::exists(game_started); },
       [&](ui::LauncherApp&, ui::Frame&) { test::write_file(end_game, ""); }},
      {"back", [](State s, Input input) { return s.screen == Screen::Ready && input.visible; },
       [](ui::LauncherApp& app, ui::Frame& frame) { ui::carry_out(app, frame, {ui::request::Quit{}}, 0); }},
  };

  const fs::path shots = fs::absolute("road-shots");
  fs::remove_all(shots);
  RoadRecord record;
  const auto shown = ui::run_native({}, [&](ui::CreationContext& context) -> std::unique_ptr<ui::App> {
    return std::make_unique<RoadDriver>(create_launcher_app(context, engine_, StartOptions{}), std::move(stages), shots,
                                        record);
  });
  ASSERT_TRUE(shown.has_value()) << shown.error();
  join_workers();

  EXPECT_EQ(record.failure, "");
  EXPECT_EQ(record.reached,
            (std::vector<std::string>{"sign-in", "install", "downloading", "ready", "playing", "back"}));
  EXPECT_TRUE(record.saw_partial_progress);

  // Without a tray the game's start minimises the window once and its end shows and focuses
  // it once; QUIT closes it.
  std::vector<std::string> commands;
  for (const auto& [screen, command] : record.commands) {
    commands.push_back((screen == Screen::Playing ? "playing: "
                        : screen == Screen::Ready ? "ready: "
                                                  : "other: ") +
                       describe(command));
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"playing: minimise", "ready: show", "ready: restore", "ready: focus",
                                                "ready: close"}));

  // The build is in place, the game ran from it and its output reached the game log.
  EXPECT_EQ(fs::file_size(install_dir_ / test::MainRoad::data_file()), kDataBytes);
  EXPECT_NE(test::read_file(home_ / "data/logs/game.log").find("the stand-in game runs"), std::string::npos);
  EXPECT_EQ(log_lines_with("the game ended (code 0)"), 1);
  EXPECT_EQ(requests_to("/v1/auth/login"), 1u);

  ASSERT_EQ(record.pictures.size(), 6u);
  for (const fs::path& picture : record.pictures) {
    SCOPED_TRACE(picture.string());
    const std::string png = test::read_file(picture);
    const auto image = ui::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 1120);
    EXPECT_EQ(image->height, 680);
  }
}

}  // namespace main_road_test
}  // namespace vantor
