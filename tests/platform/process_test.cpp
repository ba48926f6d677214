#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/eventually.h"
#include "support/stranger.h"
#include "support/temp_dir.h"

namespace vantor::platform {
namespace process_test {

using test::eventually;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::filesystem::path kFakeGame = VANTOR_FAKE_GAME;

TEST(SpawnProcess, PassesArgumentsWorkingFolderAndEnvironmentInOrder) {
  TempDir dir;
  ::setenv("VANTOR_API", "https://old.example", 1);
  const std::vector<std::string> tricky = {"two words", "quote\"d 'single'", "$HOME;`id`|x", "", "*"};
  std::vector<std::string> args = {"args:" + (dir / "args").string(), "env:" + (dir / "env").string(),
                                   "cwd:" + (dir / "cwd").string()};
  args.insert(args.end(), tricky.begin(), tricky.end());
  // The fake game refuses unknown actions after it has written its files: the tricky
  // arguments come last, so the exit code only says it got that far.
  auto process = spawn_process(
      {.program = kFakeGame,
       .args = args,
       .working_dir = dir.path(),
       .extra_env = {
           {"VANTOR_API", "https://api.example"}, {"VANTOR_LAUNCHER", "1"}, {"VANTOR_LOG_FILE", "/x/game.log"}}});
  ::unsetenv("VANTOR_API");
  ASSERT_TRUE(process.has_value()) << process.error().message();
  ASSERT_TRUE(process->wait().has_value());

  std::string expected_args = kFakeGame.string() + "\n";
  for (const auto& a : args) expected_args += a + "\n";
  EXPECT_EQ(read_file(dir / "args"), expected_args);
  EXPECT_EQ(read_file(dir / "env"), "VANTOR_API=https://api.example\nVANTOR_LAUNCHER=1\nVANTOR_LOG_FILE=/x/game.log\n");
  EXPECT_EQ(read_file(dir / "cwd"), dir.path().string() + "\n");
}

TEST(SpawnProcess, PipesCarryEachStreamAndStdinIsEmpty) {
  auto process = spawn_process(
      {.program = kFakeGame, .args = {"out:to stdout\\n", "err:to stderr\\n"}, .output = OutputStreams::Pipes});
  ASSERT_TRUE(process.has_value());
  auto out = process->take_stdout();
  auto err = process->take_stderr();
  EXPECT_EQ(read_until_closed(out.get()), "to stdout\n");
  EXPECT_EQ(read_until_closed(err.get()), "to stderr\n");
  auto status = process->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->has_code);
  EXPECT_EQ(status->code, 0);
}

TEST(SpawnProcess, ReportsExitCodesAndSignals) {
  struct Case {
    const char* name;
    std::string action;
    ExitStatus expected;
    std::string text;
  } cases[] = {
      {"code", "exit:3", {.has_code = true, .code = 3}, "exit code: 3"},
      {"zero", "exit:0", {.has_code = true, .code = 0}, "exit code: 0"},
      {"killed", "signal:9", {.has_code = false, .signal = 9}, "signal: 9 (SIGKILL)"},
      {"segv", "signal:11", {.has_code = false, .signal = 11}, "signal: 11 (SIGSEGV)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = spawn_process({.program = kFakeGame, .args = {c.action}});
    ASSERT_TRUE(process.has_value());
    auto status = process->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->has_code, c.expected.has_code);
    EXPECT_EQ(status->code, c.expected.code);
    EXPECT_EQ(status->signal, c.expected.signal);
    EXPECT_EQ(status->describe(), c.text);
  }
}

// The opener's own word decides, within the wait: an opener that says it has nothing to show such
// a target with (xdg-open's exit code 3), or dies, opened nothing; one still at it when the wait
// ends (a file manager xdg-open runs in its place) counts as one that opened; no opener, nothing.
TEST(OpenWithDesktop, TakesTheOpenersWordWithinItsWait) {
  const struct {
    const char* name;
    const char* opener;  // none: no xdg-open on PATH
    bool opened;
  } cases[] = {
      {"it opened", "#!/bin/sh\nexit 0\n", true},
      {"nothing to open folders with", "#!/bin/sh\nexit 3\n", false},
      {"killed", "#!/bin/sh\nkill -9 $$\n", false},
      {"still at it", "#!/bin/sh\nexec /bin/sleep 2\n", true},
      {"no opener", nullptr, false},
  };
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bin;
    if (c.opener != nullptr) {
      write_file(bin / "xdg-open", c.opener);
      ::chmod((bin / "xdg-open").c_str(), 0755);
    }
    ::setenv("PATH", bin.path().c_str(), 1);
    EXPECT_EQ(open_with_desktop(bin.path().string(), std::chrono::milliseconds(300)), c.opened);
    ::setenv("PATH", saved.c_str(), 1);
  }
}

// The launcher's hand-over to its new program looks at the child without waiting and ends it
// when it neither starts nor ends.
TEST(SpawnProcess, TryWaitLooksWithoutWaitingAndKillEndsTheChild) {
  TempDir dir;
  auto running = spawn_process({.program = kFakeGame, .args = {"wait:" + (dir / "never").string()}});
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->try_wait().has_value());
  running->kill();
  std::optional<std::expected<ExitStatus, std::error_code>> ended;
  ASSERT_TRUE(eventually([&] { return (ended = running->try_wait()).has_value(); }));
  ASSERT_TRUE(ended->has_value());
  EXPECT_EQ((*ended)->describe(), "signal: 9 (SIGKILL)");
  EXPECT_EQ(running->wait()->describe(), "signal: 9 (SIGKILL)");
  running->kill();  // waited for: its number may be another's by now, so nothing is sent

  auto quick = spawn_process({.program = kFakeGame, .args = {"exit:3"}});
  ASSERT_TRUE(quick.has_value());
  ASSERT_TRUE(eventually([&] { return (ended = quick->try_wait()).has_value(); }));
  EXPECT_EQ((*ended)->describe(), "exit code: 3");
  EXPECT_EQ(quick->wait()->describe(), "exit code: 3");
}

TEST(SpawnProcess, MissingProgramIsAnError) {
  TempDir dir;
  auto process = spawn_process({.program = dir / "nothing-here"});
  ASSERT_FALSE(process.has_value());
  EXPECT_EQ(process.error(), std::errc::no_such_file_or_directory);
}

TEST(SpawnProcess, ChildrenInheritNoOtherDescriptors) {
  TempDir dir;
  auto list_child_fds = [&](const std::string& name) {
    auto child = spawn_process({.program = kFakeGame, .args = {"fds:" + (dir / name).string()}});
    EXPECT_TRUE(child.has_value() && child->wait().has_value());
    return read_file(dir / name);
  };
  // What the test program itself was given stays; the launcher's own descriptors must not.
  const std::string before = list_child_fds("before");
  ASSERT_NE(before.find("0\n1\n2\n"), std::string::npos);

  // A first child keeps its pipes open while the second starts: the second must not get them.
  auto first =
      spawn_process({.program = kFakeGame, .args = {"wait:" + (dir / "go").string()}, .output = OutputStreams::Pipes});
  ASSERT_TRUE(first.has_value());
  const int kept = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  // A library's descriptor opened without close-on-exec (as libcurl's sockets are) stays out too.
  const int careless = ::open(dir.path().c_str(), O_RDONLY);
  EXPECT_EQ(list_child_fds("during"), before);
  ::close(careless);
  ::close(kept);
  write_file(dir / "go", "");
  ASSERT_TRUE(first->wait().has_value());
}

TEST(SpawnProcess, RunsTheCheckedFileThroughItsDescriptor) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string checked;  // the content that was checked and must run
  } cases[] = {
      {"script", "#!/bin/sh\necho checked\n"},
      {"binary", read_file(kFakeGame)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = dir / (std::string(c.name) + ".run");
    write_file(program, c.checked);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    UniqueFd kept(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(kept.valid());
    // Replaced after the check: what runs must still be the checked file.
    write_file(dir / "swap", "#!/bin/sh\necho replaced\n");
    std::filesystem::permissions(dir / "swap", std::filesystem::perms::owner_all);
    std::filesystem::rename(dir / "swap", program);

    auto process = spawn_process(
        {.program = program, .args = {"out:checked\\n"}, .output = OutputStreams::Pipes, .program_fd = kept.get()});
    ASSERT_TRUE(process.has_value()) << process.error().message();
    auto out = process->take_stdout();
    EXPECT_EQ(read_until_closed(out.get()), "checked\n");
    ASSERT_TRUE(process->wait().has_value());
    // The launcher's own copy of the descriptor stays close-on-exec.
    EXPECT_EQ(::fcntl(kept.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

// The program is found in, and runs in, the folder held open, whatever its path leads to by then;
// argv[0] stays the name the caller gave.
TEST(SpawnProcess, RunsFromAHeldFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "game/bin");
  std::filesystem::copy_file(kFakeGame, dir / "game/bin/run");
  auto held = hold_private_folder(dir / "game");
  ASSERT_TRUE(held.has_value());
  std::filesystem::rename(dir / "game", dir / "moved");
  write_file(dir / "game/bin/run", "#!/bin/sh\ntouch " + (dir / "rogue").string() + "\n");
  std::filesystem::permissions(dir / "game/bin/run", std::filesystem::perms::owner_all);

  auto process = spawn_process({.program = dir / "game/bin/run",
                                .args = {"cwd:" + (dir / "cwd").string(), "args:" + (dir / "args").string()},
                                .working_dir = dir.path(),  // the held folder wins
                                .working_dir_fd = held->native_handle(),
                                .program_in_working_dir = "bin/run"});
  ASSERT_TRUE(process.has_value()) << process.error().message();
  ASSERT_TRUE(process->wait().has_value());
  EXPECT_EQ(read_file(dir / "cwd"), (dir / "moved").string() + "\n");
  EXPECT_TRUE(read_file(dir / "args").starts_with((dir / "game/bin/run").string() + "\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "rogue"));

  const auto absolute = spawn_process({.program = kFakeGame, .program_in_working_dir = kFakeGame});
  ASSERT_FALSE(absolute.has_value());
  EXPECT_EQ(absolute.error(), std::errc::invalid_argument);
}

TEST(ProgramIsRunning, SeesRunningBinariesAndScripts) {
  TempDir dir;
  const auto binary = dir / "game";
  std::filesystem::copy_file(kFakeGame, binary);
  const auto script = dir / "game.sh";
  write_file(script, "#!/bin/sh\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto idle = dir / "idle.sh";
  write_file(idle, "#!/bin/sh\n");

  EXPECT_FALSE(program_is_running(binary));
  EXPECT_FALSE(program_is_running(script));
  EXPECT_FALSE(program_is_running(dir / "missing"));

  const auto release = (dir / "release").string();
  auto game = spawn_process({.program = binary, .args = {"touch:" + (dir / "up").string(), "wait:" + release}});
  auto shell = spawn_process({.program = script, .args = {release}, .working_dir = dir.path()});
  ASSERT_TRUE(game.has_value() && shell.has_value());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "up"); }));
  EXPECT_TRUE(program_is_running(binary));
  EXPECT_TRUE(eventually([&] { return program_is_running(script); }));
  EXPECT_FALSE(program_is_running(idle));

  write_file(release, "");
  ASSERT_TRUE(game->wait().has_value());
  ASSERT_TRUE(shell->wait().has_value());
  EXPECT_FALSE(program_is_running(binary));
  EXPECT_FALSE(program_is_running(script));
}

// Another user running the same program file (a copy of the player's game, a shared folder)
// is no sign that the player's game runs.
TEST(ProgramIsRunning, AnotherUsersProcessesDontCount) {
  if (!test::can_play_stranger()) GTEST_SKIP() << test::kNoStranger;
  TempDir dir;
  namespace fs = std::filesystem;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const auto binary = dir / "game";
  fs::copy_file(kFakeGame, binary);
  fs::permissions(binary, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const auto script = dir / "game.sh";
  write_file(script, "#!/bin/sh\nwhile :; do sleep 0.05; done\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

  const test::StrangerProcess game(binary, {"wait:" + (dir / "never").string()});
  const test::StrangerProcess shell("/bin/sh", {script.string()});
  const auto runs = [](pid_t pid, const fs::path& file) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == file) return true;
    return read_file("/proc/" + std::to_string(pid) + "/cmdline").find(file.string()) != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return runs(game.pid(), binary) && runs(shell.pid(), script); }));
  EXPECT_FALSE(program_is_running(binary));
  EXPECT_FALSE(program_is_running(script));
}

}  // namespace process_test
}  // namespace vantor::platform
