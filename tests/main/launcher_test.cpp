// Runs the built launcher as players start it, with its home in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/build_config.h"
#include "base/json.h"
#include "core/launcher/instance.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/log_mark.h"
#include "support/main_road.h"
#include "support/proc_status.h"
#include "support/scoped_umask.h"
#include "support/stranger.h"
#include "support/temp_dir.h"
#include "ui/shell/shell.h"

// X11's headers last: their macros (None, Status, Bool) would meet the names of the others.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vantor {
namespace launcher_test {

using test::mode_of;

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
  // The test's `env` comes last and wins. No display either: a start refused before the window
  // would show its message window on it.
  Outcome run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    return run_launcher(std::move(args), with_test_env(std::move(env)));
  }
  // The same, left running for the test to drive.
  std::expected<platform::Process, std::error_code> start(std::vector<std::string> args) {
    return platform::spawn_process({.program = VANTOR_LAUNCHER_BINARY,
                                    .args = std::move(args),
                                    .extra_env = with_test_env({}),
                                    .output = platform::OutputStreams::Pipes});
  }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> with_test_env(
      std::vector<std::pair<std::string, std::string>> env) const {
    const std::vector<std::pair<std::string, std::string>> first = {{"SDL_VIDEODRIVER", "vantor-none"},
                                                                    {"SDL_AUDIODRIVER", "dummy"},
                                                                    {"DISPLAY", ""},
                                                                    {"WAYLAND_DISPLAY", ""},
                                                                    {"VANTOR_LAUNCHER_HOME", home_.path().string()}};
    env.insert(env.begin(), first.begin(), first.end());
    return env;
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
  std::filesystem::create_directories(home_ / "data");
  const auto first = acquire_single_instance(home_ / "data/instance.port");
  ASSERT_TRUE(first.has_value());
  const Outcome r = run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(log().find(" INFO another launcher is running; asked it to come to the front\n"), std::string::npos);
  // The listener sets the flag just after it sent the answer that turned the second start away.
  EXPECT_TRUE(test::eventually([&] { return first->focus_requested->load(); }));
}

// The first launcher's port may be flooded or stalled: while it holds the guard, a second start
// still leaves, and the port file keeps naming the first one's port.
TEST_F(Launcher, ASecondStartLeavesEvenWhenTheFirstDoesntAnswer) {
  std::filesystem::create_directories(home_ / "data");
  const auto first = acquire_single_instance(home_ / "data/instance.port");
  ASSERT_TRUE(first.has_value());
  auto silent = platform::LoopbackListener::bind_any_port();  // takes connections, never answers
  ASSERT_TRUE(silent.has_value());
  const std::string port = std::to_string(*silent->local_port());
  test::write_file(home_ / "data/instance.port", port);
  const Outcome r = run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(log().find(" INFO another launcher is running; asked it to come to the front\n"), std::string::npos);
  EXPECT_EQ(test::read_file(home_ / "data/instance.port"), port);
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

TEST_F(Launcher, KeepsItsHomePrivateUnderTheUsualUmask) {
  std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const Outcome r = [&] {
    const test::ScopedUmask umask(022);  // the child starts with it
    return run({});
  }();
  EXPECT_EQ(r.code, 1);  // no window here
  for (const char* folder : {"", "config", "data", "data/logs"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(mode_of(home_ / folder), 0700u);
  }
  EXPECT_EQ(mode_of(home_ / "data/logs/launcher.log"), 0600u);
}

// A link planted where the log goes, to another file of the player's: the launcher doesn't
// append to it.
TEST_F(Launcher, NeverWritesItsLogThroughALink) {
  test::TempDir elsewhere;
  test::write_file(elsewhere / "victim", "secret\n");
  std::filesystem::create_directories(home_ / "data/logs");
  std::filesystem::create_symlink(elsewhere / "victim", home_ / "data/logs/launcher.log");
  const Outcome r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(test::read_file(elsewhere / "victim"), "secret\n");
  EXPECT_TRUE(std::filesystem::is_symlink(home_ / "data/logs/launcher.log"));
}

TEST_F(Launcher, AHomeFolderOfAnotherUserIsRefusedWithASentence) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  std::filesystem::create_directories(home_ / "data");
  test::give_to_stranger(home_ / "data");
  const Outcome r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "The folder " + (home_ / "data").string() +
                       " belongs to another user of this computer, so the launcher won't use it for the launcher's "
                       "own files. Set VANTOR_LAUNCHER_HOME to a folder of your own and start the launcher again.\n");
  EXPECT_TRUE(std::filesystem::is_empty(home_ / "data")) << "nothing was written there";
}

// A link another user owns in a shared folder with the sticky bit: they could point it at a
// folder of theirs at any moment, so no launcher home is reached through it.
TEST_F(Launcher, AHomeReachedThroughAnotherUsersLinkIsRefused) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  namespace fs = std::filesystem;
  fs::create_directories(home_ / "shared");
  fs::permissions(home_ / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(home_ / "mine");
  const fs::path link = home_ / "shared/link";
  fs::create_directory_symlink(home_ / "mine", link);
  test::give_to_stranger(link);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"VANTOR_LAUNCHER_HOME", {{"VANTOR_LAUNCHER_HOME", link.string()}}},
      {"XDG_CONFIG_HOME",
       {{"VANTOR_LAUNCHER_HOME", ""},
        {"XDG_CONFIG_HOME", link.string()},
        {"XDG_DATA_HOME", (home_ / "data").string()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run({}, c.env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The link " + link.string() +
                         " belongs to another user of this computer, who can point it anywhere, so the launcher won't "
                         "use it for the launcher's own files. Set VANTOR_LAUNCHER_HOME to a folder of your own and "
                         "start the launcher again.\n");
    EXPECT_TRUE(fs::is_empty(home_ / "mine")) << "nothing was written there";
  }
}

// A fresh account (no ~/.config, no ~/.local yet) under the umask of the scheme where every
// account has a group of its own (002), and under the private one (077): the launcher makes its
// home folders owner-only and starts (only to find no window here).
TEST_F(Launcher, StartsOnAFreshAccountUnderTheGroupAndThePrivateUmask) {
  for (const mode_t mask : {002, 077}) {
    SCOPED_TRACE(mask);
    const std::filesystem::path account = home_ / ("account-" + std::to_string(mask));
    std::filesystem::create_directories(account);
    const Outcome r = [&] {
      const test::ScopedUmask umask(mask);  // the child starts with it
      return run(
          {},
          {{"VANTOR_LAUNCHER_HOME", ""}, {"HOME", account.string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}});
    }();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("The launcher's window couldn't be opened: ") + kNoWindow + "\n");
    for (const char* folder : {".config", ".config/Vantor Launcher", ".local", ".local/share",
                               ".local/share/Vantor Launcher", ".local/share/Vantor Launcher/logs"}) {
      SCOPED_TRACE(folder);
      EXPECT_EQ(mode_of(account / folder), 0700u);
    }
  }
}

// A launcher started by a test, its output drained on threads of its own (a full pipe would stall
// it). Whatever way the test ends, a launcher still running is killed, with the processes it
// started (SDL shows a message window from one of its own), and the threads joined.
class LauncherRun {
 public:
  explicit LauncherRun(platform::Process process) : process_(std::move(process)), pid_(process_.pid()) {
    drain_out_ = std::thread([fd = process_.take_stdout()] { (void)platform::read_until_closed(fd.get()); });
    drain_err_ = std::thread([this, fd = process_.take_stderr()] { err_ = platform::read_until_closed(fd.get()); });
    ended_ = std::async(std::launch::async, [this] { return process_.wait(); });
  }
  LauncherRun(const LauncherRun&) = delete;
  LauncherRun& operator=(const LauncherRun&) = delete;
  ~LauncherRun() {
    if (ended_.valid()) (void)stop();
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool ended(std::chrono::milliseconds within) const {
    return ended_.wait_for(within) == std::future_status::ready;
  }
  // Waits for the end and for what the launcher wrote on stderr.
  std::expected<platform::ExitStatus, std::error_code> end() {
    auto status = ended_.get();
    drain_out_.join();
    drain_err_.join();
    return status;
  }
  // Kills a launcher still running, then ends as `end` does.
  std::expected<platform::ExitStatus, std::error_code> stop() {
    if (!ended(std::chrono::seconds(0))) (void)send_all(SIGKILL);  // it may end meanwhile
    return end();
  }
  // What a terminal's Ctrl+C or a logout does: `signal` to the launcher and what it started.
  void signal_all(int signal) { EXPECT_TRUE(send_all(signal)); }
  // What a task manager's "End process" or a plain `kill` does: `signal` to the launcher alone.
  void signal_alone(int signal) { EXPECT_EQ(::kill(pid_, signal), 0); }
  // Complete once `end` has returned.
  [[nodiscard]] const std::string& err() const { return err_; }

 private:
  // Its children first: while it runs, their ids can't go to anyone else.
  bool send_all(int signal) {
    for (const pid_t child : children()) ::kill(child, signal);
    return ::kill(pid_, signal) == 0;
  }
  [[nodiscard]] std::vector<pid_t> children() const {
    const std::string pid = std::to_string(pid_);
    std::ifstream list("/proc/" + pid + "/task/" + pid + "/children");
    std::vector<pid_t> out;
    for (pid_t child = 0; list >> child;) out.push_back(child);
    return out;
  }

  platform::Process process_;
  pid_t pid_;
  std::string err_;
  std::thread drain_out_;
  std::thread drain_err_;
  std::future<std::expected<platform::ExitStatus, std::error_code>> ended_;
};

// A self-updated launcher waits up to 15 s for the old one to let go; a logout or Ctrl+C meanwhile
// ends it at once, and it never takes the guard or asks the old one forward.
TEST_F(Launcher, AnUpdatedStartWaitingForTheOldOneEndsOnARequestToClose) {
  using namespace std::chrono_literals;
  std::filesystem::create_directories(home_ / "data");
  const auto old = acquire_single_instance(home_ / "data/instance.port");
  ASSERT_TRUE(old.has_value());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // This start's own log: the signals are caught before it opens, and the wait starts just after.
    const auto log_file = home_ / "data/logs/launcher.log";
    std::filesystem::remove(log_file);
    auto process = start({"--updated"});
    ASSERT_TRUE(process.has_value());
    LauncherRun launcher(std::move(*process));
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(log_file); }));
    std::this_thread::sleep_for(300ms);
    launcher.signal_all(signal);
    ASSERT_TRUE(launcher.ended(5s)) << "still waiting for the old launcher";
    const auto status = launcher.end();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->has_code && status->code == 0);
    EXPECT_EQ(launcher.err(), "");
  }
  EXPECT_NE(log().find(" INFO the system asked the launcher to close\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("asked it to come to the front"), std::string::npos) << log();
  EXPECT_FALSE(old->focus_requested->load());
}

// This process's core size limit raised as far as the system lets it, while it lives: the
// launcher started meanwhile inherits it.
class CoresAllowed {
 public:
  CoresAllowed() {
    if (::getrlimit(RLIMIT_CORE, &before_) != 0) return;
    rlimit raised = before_;
    raised.rlim_cur = raised.rlim_max;
    allowed_ = ::setrlimit(RLIMIT_CORE, &raised) == 0 && raised.rlim_cur >= kEnough;
  }
  ~CoresAllowed() { (void)::setrlimit(RLIMIT_CORE, &before_); }
  CoresAllowed(const CoresAllowed&) = delete;
  CoresAllowed& operator=(const CoresAllowed&) = delete;
  [[nodiscard]] bool allowed() const { return allowed_; }

 private:
  static constexpr rlim_t kEnough = rlim_t{1} << 30;  // more than the launcher ever holds here
  rlimit before_{};
  bool allowed_ = false;
};

// A crash leaves no core dump, which a crash collector would keep or send with the typed password
// and the tokens in it. The launcher is kept out of dumps before it reads its first secret: here
// it crashes while a self-updated start waits for the old launcher, before its saved sign-in.
TEST_F(Launcher, ACrashLeavesNoCoreDump) {
  using namespace std::chrono_literals;
  if (test::read_file("/proc/sys/fs/suid_dumpable").starts_with("2")) {
    GTEST_SKIP() << "this system dumps every process, for root's eyes (fs.suid_dumpable = 2)";
  }
  const CoresAllowed cores;
  if (!cores.allowed()) GTEST_SKIP() << "core dumps are limited here (ulimit -c)";
  std::filesystem::create_directories(home_ / "data");
  const auto old = acquire_single_instance(home_ / "data/instance.port");
  ASSERT_TRUE(old.has_value());
  // Where a core would go under the usual core pattern ("core" in the working folder).
  const test::TempDir working;
  auto process = platform::spawn_process({.program = VANTOR_LAUNCHER_BINARY,
                                          .args = {"--updated"},
                                          .working_dir = working.path(),
                                          .extra_env = with_test_env({}),
                                          .output = platform::OutputStreams::Pipes});
  ASSERT_TRUE(process.has_value());
  LauncherRun launcher(std::move(*process));
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(home_ / "data/logs/launcher.log"); }));
  launcher.signal_alone(SIGSEGV);
  ASSERT_TRUE(launcher.ended(10s)) << "still running after SIGSEGV";
  const auto status = launcher.end();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->has_code);
  EXPECT_EQ(status->signal, SIGSEGV);
  EXPECT_FALSE(status->core_dumped);
  EXPECT_TRUE(std::filesystem::is_empty(working.path()));
}

// The real launcher in a window on a throw-away display (tests/support/with_desktop.sh runs
// these), over the fake service and download host, driven as a player does.
class LauncherOnADisplay : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || std::getenv("VANTOR_TEST_DESKTOP") == nullptr) {
      GTEST_SKIP() << "needs the throw-away display of with_desktop.sh";
    }
    if (!platform::find_program("xdotool")) GTEST_SKIP() << "needs xdotool to press the window's buttons";
  }

  // xdotool's output, with the line break cut.
  static std::string xdotool(std::vector<std::string> args) { return tool_output("xdotool", std::move(args)); }
  // A click at (x, y) in the window as a person makes it: the button held 100 ms (or `hold`)
  // between press and release, so the window draws frames while it is down.
  static void held_click(const std::string& window, int x, int y, const std::string& hold = "0.1") {
    (void)xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "mousedown", "1", "sleep",
                   hold, "mouseup", "1"});
  }
  static std::string xwininfo(std::vector<std::string> args) { return tool_output("xwininfo", std::move(args)); }

  // What every start of the launcher here is given: no sound device, its home, the fake service
  // and the authority it trusts, no shortcuts, and a desktop settings folder of its own.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> launcher_env(const test::FakeService& service) const {
    return {{"SDL_AUDIODRIVER", "dummy"},          {"VANTOR_LAUNCHER_HOME", home_.path().string()},
            {"VANTOR_API", service.base_url()},    {"SSL_CERT_FILE", test::test_authority_file().string()},
            {"VANTOR_LAUNCHER_NO_SHORTCUTS", "1"}, {"XDG_CONFIG_HOME", (home_ / "xdg").string()}};
  }

  // A tool's output, with the line break cut.
  static std::string tool_output(const std::string& tool, std::vector<std::string> args) {
    const auto program = platform::find_program(tool);
    if (!program) return {};
    auto process = platform::spawn_process(
        {.program = *program, .args = std::move(args), .output = platform::OutputStreams::Pipes});
    if (!process) return {};
    std::string out = platform::read_until_closed(process->take_stdout().get());
    (void)platform::read_until_closed(process->take_stderr().get());
    (void)process->wait();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  test::TempDir home_;
  test::TempDir install_;
};

// A launcher whose start is refused (its home is open to everyone), showing why in its message
// window.
std::expected<platform::Process, std::error_code> start_refused(const std::filesystem::path& home) {
  std::filesystem::permissions(home, std::filesystem::perms::all);
  return platform::spawn_process({.program = VANTOR_LAUNCHER_BINARY,
                                  .extra_env = {{"VANTOR_LAUNCHER_HOME", home.string()}},
                                  .output = platform::OutputStreams::Pipes});
}

// The message window's id, once it shows; empty when none came. SDL's message window has no class
// for xdotool to search by: its title in the window tree.
std::string message_window(const std::function<std::string(std::vector<std::string>)>& xwininfo) {
  std::string window;
  (void)test::eventually(
      [&] {
        std::istringstream tree(xwininfo({"-root", "-tree"}));
        for (std::string line; std::getline(tree, line);) {
          if (line.find("\"Vantor Launcher\"") == std::string::npos) continue;
          std::istringstream(line) >> window;
          return true;
        }
        return false;
      },
      std::chrono::seconds(20));
  return window;
}

// A start refused before the window can open shows its sentence in a message window too (a
// start from the desktop's menu has no terminal), and ends when the player closes it.
TEST_F(LauncherOnADisplay, ARefusedStartShowsItsSentenceInAMessageWindow) {
  using namespace std::chrono_literals;
  if (!platform::find_program("xwininfo")) GTEST_SKIP() << "needs xwininfo to find the message window";
  auto process = start_refused(home_.path());
  ASSERT_TRUE(process.has_value());
  LauncherRun launcher(std::move(*process));
  const std::string window = message_window(xwininfo);
  if (window.empty()) {
    (void)launcher.stop();
    FAIL() << "no message window came; the launcher said: " << launcher.err();
  }
  EXPECT_FALSE(launcher.ended(0s)) << "the launcher waits for the player to read it";
  (void)xdotool({"key", "--window", window, "Return"});
  ASSERT_TRUE(launcher.ended(10s)) << "the launcher didn't end when its message window was closed";
  const auto status = launcher.end();
  ASSERT_TRUE(status.has_value() && status->has_code);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(launcher.err(),
            "Other users of this computer can change what the folder " + home_.path().string() +
                " holds, so the launcher won't use it for the launcher's own files. Set VANTOR_LAUNCHER_HOME to a "
                "folder of your own and start the launcher again.\n");
}

// A logout, a shutdown or Ctrl+C ends a refused start at once, message window and all: nothing
// waits for the player to close it.
TEST_F(LauncherOnADisplay, ARequestToEndClosesARefusedStartsMessageWindow) {
  using namespace std::chrono_literals;
  if (!platform::find_program("xwininfo")) GTEST_SKIP() << "needs xwininfo to find the message window";
  for (const bool alone : {false, true}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(alone ? "to the launcher alone: " : "to the launcher and its children: ") +
                   std::to_string(signal));
      auto process = start_refused(home_.path());
      ASSERT_TRUE(process.has_value());
      LauncherRun launcher(std::move(*process));
      ASSERT_FALSE(message_window(xwininfo).empty()) << "no message window came";
      alone ? launcher.signal_alone(signal) : launcher.signal_all(signal);
      ASSERT_TRUE(launcher.ended(10s)) << "the launcher outlived the request to end";
      const auto status = launcher.end();
      ASSERT_TRUE(status.has_value());
      EXPECT_FALSE(status->has_code);
      EXPECT_EQ(status->signal, signal);
      // The window goes with the launcher, whoever the request reached.
      EXPECT_TRUE(test::eventually([&] {
        return xwininfo({"-root", "-tree"}).find("\"Vantor Launcher\"") == std::string::npos;
      })) << "the message window outlived the launcher";
    }
  }
}

// A logout or shutdown sends SIGTERM: during a download the launcher closes as STOP AND CLOSE
// does, without a question nobody would answer, and keeps what it fetched for the next start.
TEST_F(LauncherOnADisplay, SigtermDuringADownloadStopsItKeepsThePartAndExits) {
  using namespace std::chrono_literals;
  test::FakeService service;
  const test::MainRoad road(service, {.data_bytes = 48 * 1024 * 1024});
  // 2 MB/s: the download runs for half a minute, long after the signal. The game goes to the
  // default folder, which a first start installs into at once (a folder only the settings name
  // may be a drive that is out).
  const auto game = home_ / "xdg-data/Programs/Vantor";
  test::write_file(home_ / "config/settings.json", R"({"speed_limit_kbps": 2048})");
  test::write_file(home_ / "data/session.token", "road-refresh-token");

  platform::SpawnRequest request{
      .program = VANTOR_LAUNCHER_BINARY,
      .extra_env = {{"SDL_AUDIODRIVER", "dummy"},
                    {"VANTOR_LAUNCHER_HOME", home_.path().string()},
                    {"VANTOR_API", service.base_url()},
                    {"SSL_CERT_FILE", test::test_authority_file().string()},
                    {"VANTOR_LAUNCHER_NO_SHORTCUTS", "1"},
                    {"XDG_CONFIG_HOME", (home_ / "xdg").string()},
                    {"XDG_DATA_HOME", (home_ / "xdg-data").string()},
                    // No keyring: the sign-in comes from the fallback file above.
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()}},
      .output = platform::OutputStreams::Pipes};
  auto process = platform::spawn_process(request);
  ASSERT_TRUE(process.has_value());
  LauncherRun launcher(std::move(*process));
  const pid_t pid = launcher.pid();
  const auto log = [&] { return test::read_file(home_ / "data/logs/launcher.log"); };
  const auto part = game / "data/world.pak.part";

  std::string window;
  const bool signed_in = test::eventually(
      [&] {
        // The log first: each xdotool is a process and a display client of its own, and this
        // polls without pause while the launcher starts on the same cores.
        if (log().find("signed in as rook") == std::string::npos) return false;
        window = xdotool({"search", "--name", "^Vantor$"});
        return !window.empty();
      },
      30s);
  if (!signed_in) {
    FAIL() << "the launcher didn't sign in with a window up:\n" << log();
  }
  window = window.substr(0, window.find('\n'));
  // INSTALL, the primary button at the bottom right; pressed again while the status check
  // still holds it back. The job's first line ends the pressing: one more would pause it.
  const auto started = [&] { return log().find("quick check:") != std::string::npos; };
  const bool downloading = test::eventually(
      [&] {
        if (started()) return true;
        held_click(window, 1060, 632);
        return test::eventually(started, 5s);
      },
      30s);
  if (!downloading || !test::eventually(
                          [&] {
                            std::error_code ec;
                            return std::filesystem::file_size(part, ec) > 0 && !ec;
                          },
                          20s)) {
    FAIL() << "the download didn't start:\n" << log();
  }

  // No thread of the launcher holds the requests back, so no program it or a library starts
  // from one of them inherits them held back. GLib starts its threads (its worker, the bus's,
  // and each one still unnamed for a moment after it starts) with every signal blocked, and
  // SDL its audio thread with the asynchronous ones, by their own choice; they start no programs.
  const std::uint64_t requests = test::bit(SIGTERM) | test::bit(SIGINT) | test::bit(SIGHUP);
  const std::uint64_t every_catchable = 0x7fffffffull & ~test::bit(SIGKILL) & ~test::bit(SIGSTOP);
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const std::string status = test::read_file(task.path() / "status");
    // A thread that ended meanwhile has no status, so reads as blocking everything.
    const std::uint64_t blocked = test::signal_set(status, "SigBlk");
    if ((blocked & every_catchable) == every_catchable || status.starts_with("Name:\tSDLAudio")) continue;
    EXPECT_EQ(blocked & requests, 0u) << status;
  }

  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The job gets 3 s to stop; the rest is the window closing.
  const bool ended_in_time = launcher.ended(10s);
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(ended_in_time) << "the launcher was still running 10 s after SIGTERM:\n" << log();
  const auto status = launcher.end();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->has_code) << "ended by signal " << status->signal;
  EXPECT_EQ(status->code, 0);
  EXPECT_LT(took, 8s);

  // What was fetched stays, with its resume record, for the next start to go on from.
  ASSERT_TRUE(std::filesystem::exists(part));
  EXPECT_GT(std::filesystem::file_size(part), 0u);
  EXPECT_LT(std::filesystem::file_size(part), 48u * 1024 * 1024);
  EXPECT_TRUE(std::filesystem::exists(game / "data/world.pak.part.meta"));
  EXPECT_FALSE(std::filesystem::exists(game / "data/world.pak"));
  const std::string text = log();
  EXPECT_NE(text.find("the system asked the launcher to close"), std::string::npos) << text;
  EXPECT_NE(text.find("launcher closing"), std::string::npos) << text;
}

// The processes started from a file in `folder` (a program there, or the same as E.new), by their
// command line: the launcher keeps its memory private, so its /proc/PID/exe is root's alone to read.
std::vector<pid_t> processes_started_from(const std::filesystem::path& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = test::read_file(entry.path() / "cmdline");
    const std::string program = command.substr(0, command.find('\0'));
    if (std::filesystem::path(program).parent_path() == folder) found.push_back(std::stoi(name));
  }
  return found;
}

// The launcher's own update through the real launcher, from a folder of its own with a space in
// its name, only the player's (0750). The offer is required, so the start applies it by itself.
class LauncherUpdatesItself : public LauncherOnADisplay {
 protected:
  void SetUp() override {
    LauncherOnADisplay::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec);
    old_program_ = test::read_file(VANTOR_LAUNCHER_BINARY);
    test::write_file(program_, old_program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
  }
  void TearDown() override {
    // The launchers this test started from the folder: asked to close as a logout asks.
    for (const pid_t pid : processes_started_from(folder_)) ::kill(pid, SIGTERM);
    (void)test::eventually([&] { return processes_started_from(folder_).empty(); }, std::chrono::seconds(20));
  }

  // Starts the program as the player does, over `road`'s service, and waits for that first
  // process to end: it hands over to the new launcher, or starts itself again.
  void start_and_wait_for_the_hand_over(const test::FakeService& service) {
    using namespace std::chrono_literals;
    auto env = launcher_env(service);
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string());
    auto process = platform::spawn_process({.program = program_, .extra_env = env});
    ASSERT_TRUE(process.has_value());
    LauncherRun first(std::move(*process));
    ASSERT_TRUE(first.ended(90s)) << "the first launcher never handed over:\n" << log();
    const auto status = first.end();
    ASSERT_TRUE(status.has_value() && status->has_code) << log();
    EXPECT_EQ(status->code, 0);
  }
  // Everything in the program's folder but the program.
  [[nodiscard]] std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path() != program_) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  [[nodiscard]] std::string log() const { return test::read_file(home_ / "data/logs/launcher.log"); }

  test::TempDir bin_;
  std::filesystem::path folder_ = bin_ / "Vantor Launcher";
  std::filesystem::path program_ = folder_ / "vantor-launcher";
  std::string old_program_;
};

TEST_F(LauncherUpdatesItself, TheNewProgramStartsBesideTheOldAndTakesItsName) {
  using namespace std::chrono_literals;
  test::FakeService service;
  const std::string offered = old_program_ + "\nthe same launcher, offered as 99.0.0\n";
  const test::MainRoad road(service,
                            {.launcher_program = offered, .launcher_required = true, .launcher_offered_once = true});
  start_and_wait_for_the_hand_over(service);

  EXPECT_EQ(test::read_file(program_), offered);
  EXPECT_TRUE(test::eventually([&] { return beside().empty(); })) << testing::PrintToString(beside());
  EXPECT_EQ(processes_started_from(folder_).size(), 1u) << "the new launcher should run on";
  EXPECT_EQ(std::filesystem::status(program_).permissions(), std::filesystem::perms::owner_all |
                                                                 std::filesystem::perms::group_read |
                                                                 std::filesystem::perms::group_exec);
  const std::string text = log();
  EXPECT_NE(text.find(" INFO the launcher was replaced by the new version\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" INFO the new launcher has started\n"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(home_ / "data/launcher-update.json"));
  EXPECT_EQ(service.requests_to(test::MainRoad::launcher_path()).size(), 1u);
}

// The vendor's broken build: signed, and exits at once. The launcher stays at its version and
// says so; the service still requires that version, so it isn't tried again by itself.
TEST_F(LauncherUpdatesItself, ANewProgramThatExitsAtOnceLeavesTheOldOneThatSaysSo) {
  using namespace std::chrono_literals;
  test::FakeService service;
  const test::MainRoad road(service, {.launcher_program = "#!/bin/sh\nexit 0\n", .launcher_required = true});
  start_and_wait_for_the_hand_over(service);

  EXPECT_EQ(test::read_file(program_), old_program_);
  const std::string told = "WARN the new launcher 99.0.0 didn't start; the launcher stays at this version";
  ASSERT_TRUE(test::eventually([&] { return log().find(told) != std::string::npos; }, 30s)) << log();
  EXPECT_EQ(beside(), std::vector<std::string>{});
  EXPECT_EQ(processes_started_from(folder_).size(), 1u) << "the old launcher should run again";
  const std::string text = log();
  EXPECT_NE(text.find(" ERROR the new launcher 99.0.0 ended before it started (exit code: 0)\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("the launcher was replaced by the new version"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(home_ / "data/launcher-update.json"));
  // Not downloaded again: the restarted launcher stops on its sentence.
  EXPECT_EQ(service.requests_to(test::MainRoad::launcher_path()).size(), 1u);
}

// The screen saver of the test display, put back as it was (and off) when the test ends.
class ScreenSaver {
 public:
  ScreenSaver() : display_(XOpenDisplay(nullptr)) {
    int event_base = 0;
    int error_base = 0;
    if (display_ == nullptr || XScreenSaverQueryExtension(display_, &event_base, &error_base) == 0) return;
    XGetScreenSaver(display_, &timeout_, &interval_, &blanking_, &exposures_);
    usable_ = true;
  }
  ~ScreenSaver() {
    if (display_ == nullptr) return;
    if (usable_) {
      XSetScreenSaver(display_, timeout_, interval_, blanking_, exposures_);
      XForceScreenSaver(display_, ScreenSaverReset);
    }
    XCloseDisplay(display_);
  }
  ScreenSaver(const ScreenSaver&) = delete;
  ScreenSaver& operator=(const ScreenSaver&) = delete;

  [[nodiscard]] bool usable() const { return usable_; }
  // What `xset s <seconds>` does.
  void start_after(int seconds) {
    XSetScreenSaver(display_, seconds, 0, DefaultBlanking, DefaultExposures);
    XSync(display_, False);
  }
  [[nodiscard]] bool on() const {
    XScreenSaverInfo info{};
    return XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info) != 0 && info.state == ScreenSaverOn;
  }

 private:
  Display* display_;
  bool usable_ = false;
  int timeout_ = 0;
  int interval_ = 0;
  int blanking_ = 0;
  int exposures_ = 0;
};

// A program's standard output, read as it comes on a thread of its own.
class OutputSoFar {
 public:
  explicit OutputSoFar(platform::UniqueFd fd)
      : reader_([this, fd = std::move(fd)] {
          std::array<char, 4096> buffer{};
          for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n <= 0) return;
            const std::lock_guard lock(mutex_);
            text_.append(buffer.data(), static_cast<std::size_t>(n));
          }
        }) {}
  ~OutputSoFar() { reader_.join(); }
  OutputSoFar(const OutputSoFar&) = delete;
  OutputSoFar& operator=(const OutputSoFar&) = delete;
  [[nodiscard]] std::string text() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;  // guarded by mutex_
  std::thread reader_;
};

// The launcher may sit in the tray for days: the screen blanks and locks as the desktop decides.
// With a saver that starts after 4 s, it starts while the launcher rests on its sign-in page, and
// nothing asks the session bus to hold it off.
TEST_F(LauncherOnADisplay, AtRestTheScreenSaverComesOnAndNothingHoldsItOff) {
  using namespace std::chrono_literals;
  ScreenSaver saver;
  if (!saver.usable()) GTEST_SKIP() << "the display has no screen saver extension";
  const auto monitor_program = platform::find_program("dbus-monitor");
  if (!monitor_program) GTEST_SKIP() << "needs dbus-monitor to watch the session bus";
  auto monitor = platform::spawn_process({.program = *monitor_program,
                                          .args = {"--session", "interface='org.freedesktop.ScreenSaver'"},
                                          .output = platform::OutputStreams::Pipes});
  ASSERT_TRUE(monitor.has_value());
  std::optional<OutputSoFar> calls(std::in_place, monitor->take_stdout());
  // A connection that becomes a monitor gives its name up.
  ASSERT_TRUE(test::eventually([&] { return calls->text().find("member=NameLost") != std::string::npos; }));

  test::FakeService service;
  auto process = platform::spawn_process({.program = VANTOR_LAUNCHER_BINARY,
                                          .extra_env = launcher_env(service),
                                          .output = platform::OutputStreams::Pipes});
  ASSERT_TRUE(process.has_value());
  LauncherRun launcher(std::move(*process));
  ASSERT_TRUE(test::eventually(
      [&] {
        return !xdotool({"search", "--name", "^Vantor$"}).empty();
      },
      30s))
      << "no window came";

  saver.start_after(4);
  EXPECT_TRUE(test::eventually([&] { return saver.on(); }, 20s)) << "the saver stayed off";

  ::kill(monitor->pid(), SIGTERM);
  (void)monitor->wait();
  const std::string seen = calls->text();
  calls.reset();
  EXPECT_EQ(seen.find("member=Inhibit"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("member=SimulateUserActivity"), std::string::npos) << seen;
}

// Libraries in the launcher ignore SIGPIPE for themselves; the programs they start get it at its
// default, as every program expects. Here each start of the session bus's helper, with no bus to
// find, records its signals: GLib's, SDL's and GTK's accessibility bridge's (libdbus) alike.
// Their failure names the machine, which stays out of the log.
TEST_F(LauncherOnADisplay, HelpersStartedByItsLibrariesGetSigpipeAtItsDefault) {
  using namespace std::chrono_literals;
  const auto env_program = platform::find_program("env");
  if (!env_program) GTEST_SKIP() << "needs env to start the launcher without a session bus";
  const test::TempDir helpers;
  const auto records = helpers / "records";
  test::write_file(helpers / "bin/dbus-launch",
                   "#!/bin/sh\ngrep SigIgn /proc/self/status >> \"$VANTOR_TEST_RECORDS\"\nexit 1\n");
  std::filesystem::permissions(helpers / "bin/dbus-launch", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(helpers / "runtime");
  const char* path = std::getenv("PATH");

  test::FakeService service;
  // No address and no bus in the runtime folder: the libraries start the helper to find one.
  std::vector<std::pair<std::string, std::string>> env = launcher_env(service);
  env.insert(env.end(), {{"PATH", (helpers / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                         {"VANTOR_TEST_RECORDS", records.string()},
                         {"XDG_RUNTIME_DIR", (helpers / "runtime").string()}});
  auto process =
      platform::spawn_process({.program = *env_program,
                               .args = {"-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "NO_AT_BRIDGE", VANTOR_LAUNCHER_BINARY},
                               .extra_env = std::move(env),
                               .output = platform::OutputStreams::Pipes});
  ASSERT_TRUE(process.has_value());
  LauncherRun launcher(std::move(*process));
  const auto log = [&] { return test::read_file(home_ / "data/logs/launcher.log"); };
  // The window's libraries and GTK (its tray comes after its start) have all looked for the bus.
  ASSERT_TRUE(test::eventually(
      [&] {
        return log().find("no tray here") != std::string::npos && !xdotool({"search", "--name", "^Vantor$"}).empty();
      },
      30s))
      << log();
  (void)launcher.stop();

  std::istringstream lines(test::read_file(records));
  int helpers_started = 0;
  for (std::string line; std::getline(lines, line); ++helpers_started) {
    EXPECT_EQ(test::signal_set("\n" + line, "SigIgn") & test::bit(SIGPIPE), 0u) << line;
  }
  EXPECT_GE(helpers_started, 2);
  const std::string text = log();
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = test::read_file(file);
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (!id.empty()) {
      EXPECT_EQ(text.find(id), std::string::npos) << text;
    }
  }
}

// The real launcher on a desktop with a window manager (tests/support/with_window_manager.sh),
// over the road's fake service, driven by a person's clicks and drags: each control acts on a
// press held for 100 ms, and a drag follows the pointer until it is let go.
class LauncherUnderAWindowManager : public LauncherOnADisplay {
 protected:
  void SetUp() override {
    LauncherOnADisplay::SetUp();
    if (IsSkipped()) return;
    if (std::getenv("VANTOR_TEST_WINDOW_MANAGER") == nullptr) {
      GTEST_SKIP() << "needs the window manager of with_window_manager.sh";
    }
    // The road's launcher document with the sign-in form's links.
    service_.answer_json("GET", "/v1/launcher", 200,
                         {{"launcher", {{"latest", build::kVersion}, {"minimum", "0.0.0"}}},
                          {"channels",
                           {{"live",
                             {{"version", road_.options().version},
                              {"required", false},
                              {"manifest_url", service_.url("/live/list.json")},
                              {"signature_url", service_.url("/live/list.json.sig")}}}}},
                          {"default_channel", "live"},
                          {"links", {{"forgot_password", "https://vantor.example/forgot"}}},
                          {"server_time", static_cast<std::int64_t>(std::time(nullptr))}});
    test::write_file(home_ / "config/settings.json",
                     R"({"install_dir": ")" + install_.path().string() + R"(", "music_volume": 30})");
    // The desktop's opener, in place of the browser: it notes each address it is given.
    test::write_file(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$VANTOR_TEST_OPENED\"\n");
    std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
  }

  // Starts the launcher, signed in from its saved session or on the sign-in form, and waits for
  // its window (and, signed out, for the form's links).
  void start(bool signed_in) {
    using namespace std::chrono_literals;
    if (signed_in) test::write_file(home_ / "data/session.token", "road-refresh-token");
    const char* path = std::getenv("PATH");
    auto process = platform::spawn_process(
        {.program = VANTOR_LAUNCHER_BINARY,
         .extra_env = {{"SDL_AUDIODRIVER", "dummy"},
                       {"VANTOR_NO_MUSIC", "1"},
                       {"VANTOR_LAUNCHER_HOME", home_.path().string()},
                       {"VANTOR_API", service_.base_url()},
                       {"SSL_CERT_FILE", test::test_authority_file().string()},
                       {"VANTOR_LAUNCHER_NO_SHORTCUTS", "1"},
                       {"VANTOR_TEST_OPENED", (bin_ / "opened").string()},
                       {"PATH", bin_.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                       {"XDG_CONFIG_HOME", (home_ / "xdg").string()},
                       // No keyring: a saved sign-in comes from the fallback file.
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()}},
         .output = platform::OutputStreams::Pipes});
    ASSERT_TRUE(process.has_value());
    launcher_ = std::make_unique<LauncherRun>(std::move(*process));
    ASSERT_TRUE(test::eventually(
        [&] {
          if (signed_in && log().find("signed in as rook") == std::string::npos) return false;
          window_ = xdotool({"search", "--name", "^Vantor$"});
          return !window_.empty();
        },
        60s))
        << log();
    window_ = window_.substr(0, window_.find('\n'));
    if (!signed_in) {
      ASSERT_TRUE(service_.wait_for_requests(1, "/v1/launcher", 30s));
    }
  }
  std::string log() const { return test::read_file(home_ / "data/logs/launcher.log"); }
  void held_click(int x, int y) const { LauncherOnADisplay::held_click(window_, x, y, hold_); }
  // A drag that presses at `from`, goes through `through` a step every 50 ms, and lets go at the
  // last place.
  void drag(std::pair<int, int> from, const std::vector<std::pair<int, int>>& through) const {
    const auto at = [&](std::pair<int, int> p) {
      return std::vector<std::string>{"mousemove", "--window", window_, std::to_string(p.first),
                                      std::to_string(p.second)};
    };
    std::vector<std::string> args = at(from);
    args.insert(args.end(), {"mousedown", "1", "sleep", "0.1"});
    for (const auto& p : through) {
      const std::vector<std::string> step = at(p);
      args.insert(args.end(), step.begin(), step.end());
      args.insert(args.end(), {"sleep", "0.05"});
    }
    args.insert(args.end(), {"mouseup", "1"});
    (void)xdotool(std::move(args));
  }
  // The addresses the launcher gave the desktop's opener, one a line.
  std::string opened() const { return test::read_file(bin_ / "opened"); }
  // The settings file's field; none while the file doesn't hold it.
  std::optional<json::Value> setting(const std::string& field) const {
    const auto parsed = json::parse_strict(test::read_file(home_ / "config/settings.json"));
    if (!parsed || !parsed->is_object() || !parsed->contains(field)) return std::nullopt;
    return parsed->at(field);
  }
  // Whether the field comes to hold `wanted` within a few seconds.
  bool setting_becomes(const std::string& field, const json::Value& wanted) const {
    return test::eventually([&] { return setting(field) == wanted; }, std::chrono::seconds(5));
  }

  test::FakeService service_;
  test::MainRoad road_{service_, {}};
  test::TempDir bin_;
  std::unique_ptr<LauncherRun> launcher_;
  std::string window_;
  std::string hold_ = "0.1";  // seconds between press and release
};

// The places the tests click, in window points.
constexpr std::pair<int, int> kSignInButton{1000, 632};
constexpr std::pair<int, int> kNameField{400, 430};
constexpr std::pair<int, int> kPasswordField{400, 500};
constexpr std::pair<int, int> kSettingsRow{100, 354};
constexpr std::pair<int, int> kMusicToggle{990, 20};
constexpr std::pair<int, int> kThemeCheckbox{258, 456};

TEST_F(LauncherUnderAWindowManager, HeldClicksAndADragAct) {
  using namespace std::chrono_literals;
  start(false);
  // A link: "Forgot password?" under the form's two fields, found down its column.
  for (int y = 516; y < 572 && opened().empty(); y += 4) {
    held_click(262, y);
    (void)test::eventually([&] { return !opened().empty(); }, 1s);
  }
  EXPECT_EQ(opened(), "https://vantor.example/forgot\n");

  // A big button: SIGN IN, with the name and password typed into the form.
  held_click(kNameField.first, kNameField.second);
  (void)xdotool({"type", "--window", window_, road_.options().login});
  held_click(kPasswordField.first, kPasswordField.second);
  (void)xdotool({"type", "--window", window_, road_.options().password});
  held_click(kSignInButton.first, kSignInButton.second);
  ASSERT_TRUE(test::eventually([&] { return log().find("signed in as rook") != std::string::npos; }, 30s)) << log();

  // A navigation row: SETTINGS, whose page asks for the account's two-factor state.
  held_click(kSettingsRow.first, kSettingsRow.second);
  ASSERT_TRUE(service_.wait_for_requests(1, "/v1/me/two-factor", 10s)) << "the settings page didn't show";

  // The music volume, dragged from the track's middle over several steps, off its row and past
  // its end.
  drag({560, 457}, {{600, 457}, {680, 520}, {820, 400}, {1000, 460}});
  EXPECT_TRUE(setting_becomes("music_volume", 100)) << setting("music_volume").value_or("none");

  // A checkbox: "Play the theme in the launcher", written to the settings at once.
  held_click(kThemeCheckbox.first, kThemeCheckbox.second);
  EXPECT_TRUE(setting_becomes("music_muted", true));
}

// Not a check but a count, run by hand: how many of many held clicks on each kind of control
// act, with the machine's load beside them (VANTOR_HELD_CLICKS rounds each, 20 unless set;
// VANTOR_CLICK_HOLD seconds between press and release, 0.1 unless set, 0 for press and release
// back to back).
//   tests/support/with_window_manager.sh build/tests/main_tests --gtest_also_run_disabled_tests
//     --gtest_filter='LauncherUnderAWindowManager.DISABLED_*'
TEST_F(LauncherUnderAWindowManager, DISABLED_CountsHeldClicksPerKind) {
  using namespace std::chrono_literals;
  const char* wanted = std::getenv("VANTOR_HELD_CLICKS");
  const int rounds = wanted != nullptr ? std::max(1, std::atoi(wanted)) : 20;
  if (const char* hold = std::getenv("VANTOR_CLICK_HOLD")) hold_ = hold;
  const auto load = [] { return test::read_file("/proc/loadavg").substr(0, 14); };
  const auto report = [&](const char* kind, int acted) {
    std::printf("%-16s %2d of %2d acted   load %s\n", kind, acted, rounds, load().c_str());
  };
  // A person's pace: one click about every half second, each given 3 s to show its effect.
  const auto counted = [&](const std::function<bool()>& acted) {
    const bool ok = test::eventually(acted, 3s);
    std::this_thread::sleep_for(400ms);
    return ok ? 1 : 0;
  };

  start(false);
  int y = 516;
  for (; y < 572 && opened().empty(); y += 4) {
    held_click(262, y);
    (void)test::eventually([&] { return !opened().empty(); }, 1s);
  }
  ASSERT_FALSE(opened().empty()) << "no link found";
  const int link_y = y - 4;
  int acted = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::size_t before = opened().size();
    held_click(262, link_y);
    acted += counted([&] { return opened().size() > before; });
  }
  report("link", acted);

  held_click(kNameField.first, kNameField.second);
  (void)xdotool({"type", "--window", window_, road_.options().login});
  acted = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::size_t before = service_.requests_to("/v1/auth/login").size();
    held_click(kPasswordField.first, kPasswordField.second);
    (void)xdotool({"type", "--window", window_, "not-the-password"});
    held_click(kSignInButton.first, kSignInButton.second);
    acted += counted([&] { return service_.requests_to("/v1/auth/login").size() > before; });
  }
  report("big button", acted);
  (void)launcher_->stop();

  start(true);
  acted = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::size_t before = service_.requests_to("/v1/me/two-factor").size();
    held_click(kSettingsRow.first, kSettingsRow.second);
    acted += counted([&] { return service_.requests_to("/v1/me/two-factor").size() > before; });
    (void)xdotool({"key", "--window", window_, "Escape"});  // back to PLAY
    std::this_thread::sleep_for(300ms);
  }
  report("navigation row", acted);

  acted = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::optional<json::Value> before = setting("music_muted");
    held_click(kMusicToggle.first, kMusicToggle.second);
    acted += counted([&] { return setting("music_muted") != before; });
  }
  report("title-bar button", acted);

  const std::size_t reads = service_.requests_to("/v1/me/two-factor").size();
  held_click(kSettingsRow.first, kSettingsRow.second);
  ASSERT_TRUE(test::eventually([&] { return service_.requests_to("/v1/me/two-factor").size() > reads; }, 10s));
  acted = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::optional<json::Value> before = setting("music_muted");
    held_click(kThemeCheckbox.first, kThemeCheckbox.second);
    acted += counted([&] { return setting("music_muted") != before; });
  }
  report("checkbox", acted);
}

}  // namespace launcher_test
}  // namespace vantor
