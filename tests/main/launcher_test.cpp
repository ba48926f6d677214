// Runs the built launcher as players start it, with its home in a temporary folder.
#include <gtest/gtest.h>

#include <sstream>

#include "core/launcher/instance.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/log_mark.h"
#include "support/temp_dir.h"
#include "ui/shell/shell.h"

namespace vantor {
namespace {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

Outcome run_launcher(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
  platform::SpawnRequest request{.program = VANTOR_LAUNCHER_BINARY,
                                 .args = std::move(args),
                                 .extra_env = std::move(env),
                                 .output = platform::OutputStreams::Pipes};
  auto process = platform::spawn_process(request);
  EXPECT_TRUE(process.has_value());
  if (!process) return {};
  Outcome run;
  run.out = platform::read_until_closed(process->take_stdout().get());
  run.err = platform::read_until_closed(process->take_stderr().get());
  const auto status = process->wait();
  EXPECT_TRUE(status.has_value() && status->has_code);
  if (status && status->has_code) run.code = status->code;
  return run;
}

// The tests ask SDL for a video driver that doesn't exist, so no window opens (even on a
// desktop) and the launcher reports SDL's reason.
constexpr const char* kNoWindow = "no video device: vantor-none not available";

class Launcher : public testing::Test {
 protected:
  Outcome run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace(env.begin(), "SDL_VIDEODRIVER", "vantor-none");
    env.emplace(env.begin(), "SDL_AUDIODRIVER", "dummy");
    env.emplace_back("VANTOR_LAUNCHER_HOME", home_.path().string());
    return run_launcher(std::move(args), std::move(env));
  }
  [[nodiscard]] bool home_is_empty() const { return std::filesystem::is_empty(home_.path()); }
  [[nodiscard]] std::string log() const { return test::read_file(home_ / "data/logs/launcher.log"); }

  test::TempDir home_;
};

TEST_F(Launcher, VersionAndHelpTouchNothing) {
  const Outcome version = run({"--version", "--help"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "vantor-launcher 1.0.15\n");
  EXPECT_EQ(run({"-V"}).out, "vantor-launcher 1.0.15\n");

  const Outcome help = run({"-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Vantor launcher 1.0.15\n\n  --minimized          start minimised"));
  EXPECT_TRUE(
      help.out.ends_with("\n\nVANTOR_API overrides the API address (https only). Dev builds also have "
                         "--mock-server and --autopilot <dir>.\n"));
  EXPECT_TRUE(home_is_empty());
}

TEST_F(Launcher, PreviewStates) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"--state", "bogus"}, 2, "unknown state bogus\n"},
      {{"--state", "--minimized"}, 2, "unknown state --minimized\n"},
      {{"--state", ""}, 2, "unknown state \n"},
      {{"--state", "ready", "--page", "settings", "--variant", "rollback"},
       1,
       std::string("the window couldn't be opened: ") + kNoWindow + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(home_is_empty());
  }
}

TEST_F(Launcher, NormalRunLogsAndReportsTheMissingWindow) {
  // --state as the last argument and unknown options leave a normal run.
  const Outcome r = run({"--Version", "-v", "--help=1", "--state"}, {{"VANTOR_API", "http://localhost:1"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, std::string("The launcher's window couldn't be opened: ") + kNoWindow + "\n");
  EXPECT_TRUE(std::filesystem::exists(home_ / "data/instance.port"));

  const std::string text = log();
  EXPECT_NE(text.find(" ERROR VANTOR_API must be an https:// address; using the built-in one\n"), std::string::npos);
  EXPECT_NE(text.find(std::string(" ERROR the window couldn't be opened: ") + kNoWindow + "\n"), std::string::npos);
  // "13 Dec 2026 14:29:09Z ERROR ...": the stamp's shape, for each line.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    const auto z = line.find("Z ");
    ASSERT_NE(z, std::string::npos);
    EXPECT_EQ(line[z - 3], ':');
    EXPECT_EQ(line[z - 6], ':');
    EXPECT_EQ(line[z - 9], ' ');
  }
}

TEST_F(Launcher, EchoesTheLogWhenAskedEvenByAnEmptyValue) {
  const Outcome r = run({}, {{"VANTOR_LAUNCHER_LOG_STDERR", ""}});
  EXPECT_NE(r.err.find(std::string(" ERROR the window couldn't be opened: ") + kNoWindow + "\n"), std::string::npos);
}

TEST_F(Launcher, AnUnwritableLogFolderDoesNotStopTheStart) {
  test::write_file(home_ / "data/logs", "a file where the folder should be");
  const Outcome r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, std::string("The launcher's window couldn't be opened: ") + kNoWindow + "\n");
}

TEST_F(Launcher, SecondStartAsksTheFirstToComeForward) {
  const auto first = acquire_single_instance(home_ / "data/instance.port");
  ASSERT_TRUE(first.has_value());
  const Outcome r = run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(log().find(" INFO another launcher is running; asked it to come to the front\n"), std::string::npos);
  // The listener sets the flag just after it sent the answer that turned the second start away.
  EXPECT_TRUE(test::eventually([&] { return (*first)->load(); }));
}

TEST_F(Launcher, StalePortFileIsTakenOver) {
  test::write_file(home_ / "data/instance.port", "1");
  const Outcome r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(test::read_file(home_ / "data/instance.port"), "1");
}

TEST_F(Launcher, ScreenshotRunsSaveTheWindowAndClose) {
  test::FakeService service;
  service.answer_json("GET", "/v1/launcher", 200, json::Value::object());
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"normal run", {"--screenshot", (home_ / "shots/normal.png").string()}},
      {"preview", {"--state", "ready", "--screenshot", (home_ / "shots/preview.png").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No display for GTK, so no tray host.
    const Outcome r = run(c.args, {{"SDL_VIDEODRIVER", "offscreen"},
                                   {"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"VANTOR_API", service.base_url()},
                                   {"SSL_CERT_FILE", test::test_authority_file().string()}});
    EXPECT_EQ(r.code, 0);
    const std::string png = test::read_file(c.args.back());
    const auto picture = ui::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    ASSERT_TRUE(picture.has_value()) << picture.error();
    EXPECT_EQ(picture->width, 1120);
    EXPECT_EQ(picture->height, 680);
    const std::vector<std::uint8_t> corner(picture->rgba.begin(), picture->rgba.begin() + 4);
    EXPECT_EQ(corner, (std::vector<std::uint8_t>{5, 7, 8, 255}));  // the title bar's panel colour
  }
  // Only the normal run makes a tray; with no tray host it says what that means.
  EXPECT_EQ(test::occurrences(log(), "no tray here: closing during a download asks first"), 1) << log();
  // The normal run's start-up job fetched the launcher document from the service while the
  // window drew its first frames; the preview touched no service.
  EXPECT_FALSE(service.requests_to("/v1/launcher").empty());
}

TEST_F(Launcher, AnUnwritableScreenshotStillCloses) {
  test::write_file(home_ / "taken", "a file where the folder should be");
  const Outcome r = run({"--screenshot", (home_ / "taken/out.png").string()}, {{"SDL_VIDEODRIVER", "offscreen"}});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("screenshot: "), std::string::npos);
}

TEST_F(Launcher, WithoutADisplayTheFallbackDriverIsRefused) {
  // Nothing to connect to, and no driver asked for: SDL would fall back to its offscreen
  // driver, which only tests and headless renders ask for by name.
  std::filesystem::create_directories(home_ / "run");
  const Outcome r = run({}, {{"SDL_VIDEODRIVER", ""},
                             {"DISPLAY", ""},
                             {"WAYLAND_DISPLAY", ""},
                             {"XDG_RUNTIME_DIR", (home_ / "run").string()}});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.ends_with("The launcher's window couldn't be opened: no display is available\n")) << r.err;
}

}  // namespace
}  // namespace vantor
