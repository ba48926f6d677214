/*
 * Tests how the launcher's environment is put together. It covers where the config and data
 * folders come from (environment variables, then the account entry), how the API address is
 * cleaned up or refused, and what the built environment carries from the build. It also covers the
 * once-per-process UI context cell. Lookups go through table(), so each case controls exactly
 * which variables exist. A missing variable (nullopt) stays distinct from one set to an empty
 * string.
 */
#include "core/launcher/launcher_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include "base/build_config.h"
#include "base/log.h"
#include "base/ui_wake.h"

namespace vantor {
namespace launcher_env_test {

// Wraps a fixed map as an environment lookup. The map is moved into the closure, so the lookup
// outlives the caller's map. An absent name gives nullopt rather than an empty string, which lets
// the cases below tell an unset variable from an empty one.
platform::EnvLookup table(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(LauncherHome, Table) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> account_home;  // the account entry's home folder
    const char* config;                                 // nullptr: no folder of the user's own
    const char* data;
  };
  // Stands in for the account entry's home. It differs from every HOME value in the table, so each
  // case shows which of the two was used.
  const std::optional<std::filesystem::path> account = "/home/pw";
  // Precedence pinned down here: a non-empty launcher home wins and needs no home at all.
  // Otherwise absolute XDG folders are used, while empty or relative ones are ignored. When only
  // one XDG folder is set, both config and data land under it. Next comes HOME, then the account
  // entry. With neither, the result is the kNoPrivateHome error.
  const Case cases[] = {
      {"launcher_home",
       {{"VANTOR_LAUNCHER_HOME", "/srv/l"}, {"HOME", "/home/ann"}},
       account,
       "/srv/l/config",
       "/srv/l/data"},
      {"launcher_home_without_any_home",
       {{"VANTOR_LAUNCHER_HOME", "/srv/l"}},
       std::nullopt,
       "/srv/l/config",
       "/srv/l/data"},
      {"empty_launcher_home_ignored",
       {{"VANTOR_LAUNCHER_HOME", ""}, {"HOME", "/home/ann"}},
       account,
       "/home/ann/.config/Vantor Launcher",
       "/home/ann/.local/share/Vantor Launcher"},
      {"xdg_homes",
       {{"XDG_CONFIG_HOME", "/x/c"}, {"XDG_DATA_HOME", "/x/d"}, {"HOME", "/home/ann"}},
       account,
       "/x/c/Vantor Launcher",
       "/x/d/Vantor Launcher"},
      {"empty_and_relative_xdg_ignored",
       {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/d"}, {"HOME", "/home/ann"}},
       account,
       "/home/ann/.config/Vantor Launcher",
       "/home/ann/.local/share/Vantor Launcher"},
      {"only_data_home", {{"XDG_DATA_HOME", "/x/d"}}, std::nullopt, "/x/d/Vantor Launcher", "/x/d/Vantor Launcher"},
      {"only_config_home", {{"XDG_CONFIG_HOME", "/x/c"}}, std::nullopt, "/x/c/Vantor Launcher", "/x/c/Vantor Launcher"},
      // A service or a cron job without HOME: the account's own home, never the temporary folder.
      {"no_home_variable", {}, account, "/home/pw/.config/Vantor Launcher", "/home/pw/.local/share/Vantor Launcher"},
      {"empty_home_variable",
       {{"HOME", ""}},
       account,
       "/home/pw/.config/Vantor Launcher",
       "/home/pw/.local/share/Vantor Launcher"},
      {"no_home_at_all", {}, std::nullopt, nullptr, nullptr},
      {"empty_home_and_no_account", {{"HOME", ""}}, std::nullopt, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dirs = launcher_home_dir(table(c.vars), c.account_home);
    // A null config marks a case that must fail. The error is compared exactly, and continue skips
    // the folder checks that would read an empty result.
    if (c.config == nullptr) {
      ASSERT_FALSE(dirs.has_value());
      EXPECT_EQ(dirs.error(), kNoPrivateHome);
      continue;
    }
    // Printing the error on failure shows why a case meant to succeed didn't.
    ASSERT_TRUE(dirs.has_value()) << dirs.error();
    EXPECT_EQ(dirs->config, c.config);
    EXPECT_EQ(dirs->data, c.data);
  }
}

// With no account passed in, launcher_home_dir has to read the running user's account entry
// itself. The expected folders are built from that same entry, so the test holds for any user who
// has one.
TEST(LauncherHome, WithoutHomeTheSystemsAccountEntryNamesIt) {
  const auto account = platform::account_home();
  ASSERT_TRUE(account.has_value()) << "the user running the tests has no account entry";
  const auto dirs = launcher_home_dir(table({}));
  ASSERT_TRUE(dirs.has_value()) << dirs.error();
  EXPECT_EQ(dirs->config, *account / ".config" / kHomeFolderName);
  EXPECT_EQ(dirs->data, *account / ".local/share" / kHomeFolderName);
}

TEST(ApiBase, Table) {
  const std::string builtin = "https://api.vantor.gg";
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string expected;
    bool error_logged;
  };
  // Unset, blank or slash-only values fall back to the built-in address without logging. A
  // non-https value, loopback http included, falls back and logs the error. Surrounding spaces and
  // trailing slashes are stripped but a path is kept, e.g. "/api/" ends as "/api". The value with
  // an invalid byte also falls back, without the https error.
  const Case cases[] = {
      {"unset", std::nullopt, builtin, false},
      {"trimmed", "  https://staging.vantor.gg//  ", "https://staging.vantor.gg", false},
      {"path_kept", "https://h.example/api/", "https://h.example/api", false},
      {"slash_only", "/", builtin, false},
      {"blank", "   ", builtin, false},
      {"plain_http_loopback", "http://localhost:8080", builtin, true},
      {"not_an_address", "api.vantor.gg", builtin, true},
      {"not_unicode", "https://h\xff.example", builtin, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last MiB of the log (1 << 20 bytes) is read before and after each call. The error only
    // counts as logged by this case when the tail changed and holds the message, so a message left
    // by an earlier case alone doesn't count.
    const std::string before = read_log_tail(1 << 20);
    EXPECT_EQ(resolve_api_base(c.value, builtin), c.expected);
    const std::string after = read_log_tail(1 << 20);
    const bool logged = after != before && after.find(
                                               "ERROR VANTOR_API must be an https:// address; using the "
                                               "built-in one") != std::string::npos;
    EXPECT_EQ(logged, c.error_logged);
  }
}

// The API address arrives with its trailing slash removed. Both credential entries are keyed by
// that cleaned address, and only the launcher's own entry has a fallback file, in the given data
// folder. The agent gets 10 s and 20 s timeouts and refuses loopback http.
TEST(LauncherEnv, FromTheEnvironmentAndTheBuild) {
  const auto env = make_launcher_env(table({{"VANTOR_API", "https://a.example/"}}),
                                     {.config = "/srv/l/config", .data = "/srv/l/data"});
  EXPECT_EQ(env.api_base, "https://a.example");
  EXPECT_EQ(env.dirs.data, "/srv/l/data");
  EXPECT_EQ(env.version, build::kVersion);
  EXPECT_FALSE(env.dev_build);
  EXPECT_TRUE(env.exe_path.is_absolute());
  // Test builds carry two keys made at configure time.
  ASSERT_EQ(env.trusted_keys.size(), 2u);
  EXPECT_NE(env.trusted_keys[0], env.trusted_keys[1]);
  EXPECT_EQ(env.refresh_entry.target_name(), "refresh-token.VantorLauncher:https://a.example");
  EXPECT_EQ(env.refresh_entry.fallback_file(), std::filesystem::path("/srv/l/data/session.token"));
  EXPECT_EQ(env.game_entry.target_name(), "refresh-token.Vantor:https://a.example");
  EXPECT_FALSE(env.game_entry.fallback_file());
  EXPECT_EQ(env.agent.connect_timeout(), std::chrono::seconds(10));
  EXPECT_EQ(env.agent.transfer_timeout(), std::chrono::seconds(20));
  EXPECT_EQ(env.agent.loopback_http(), LoopbackHttp::Refused);
  env.notifier();  // does nothing, and doesn't throw
}

// ui_context is a write-once cell: the first set_ui_context wins and a later call returns false
// without replacing it. The count reaching exactly 1 shows this, because the second context's
// repaint does nothing.
TEST(UiContext, WrittenOnceAndWakeIsHarmlessBefore) {
  // The cell is filled once per process: a repeated run (--gtest_repeat) finds it filled.
  if (ui_context() != nullptr) GTEST_SKIP() << "the cell was filled earlier in this process";
  wake_ui();  // no window yet: nothing happens
  // The cell outlives the test: a later test of this program may still wake it, so the count
  // lives as long as the cell, not on this test's stack.
  auto repaints = std::make_shared<std::atomic<int>>(0);
  ASSERT_EQ(ui_context(), nullptr);
  EXPECT_TRUE(set_ui_context({.request_repaint = [repaints] { ++*repaints; }, .bring_to_front = [] {}}));
  EXPECT_FALSE(set_ui_context({.request_repaint = [] {}, .bring_to_front = [] {}}));
  wake_ui();
  EXPECT_EQ(repaints->load(), 1);
}

}  // namespace launcher_env_test
}  // namespace vantor
