/*
 * Tests keychain entries over an in-memory secret store and over stores that refuse every call. An
 * entry lives under the service "VantorLauncher:" plus the normalised API address, and under its
 * own user name. The tests cover where a fallback file is read or written, which warnings and
 * errors reach the log and how often, and that a stored token is hidden in later log lines. They
 * also cover listing names by prefix and removing names within a service.
 */
#include "core/launcher/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log.h"
#include "support/log_mark.h"
#include "support/temp_dir.h"

namespace vantor {
namespace keychain_test {

constexpr const char* kBase = "https://api.example.test";

// Returns only the permission bits, or 0 when the path can't be stat'ed.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Each test gets a fresh in-memory store and temporary folder, and a log mark so log counts only
// cover lines written since.
class KeychainTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::SecretStore> store = platform::memory_secret_store();
  test::TempDir dir;
  std::filesystem::path session_file = dir / "data" / "session.token";
  test::LogMark log_mark;
};

TEST_F(KeychainTest, StoresUnderServiceAndUserAndRemovesStaleFile) {
  // A token left in the old session file, which setting a value in the store must remove.
  test::write_file(session_file, "old-token-from-a-file");
  const KeychainEntry entry = refresh_token_entry(store, kBase, session_file);
  // The target name is the user name, a dot, then the service.
  EXPECT_EQ(entry.target_name(), "refresh-token.VantorLauncher:https://api.example.test");

  entry.set("refresh-abcdef");
  EXPECT_EQ(store->read("VantorLauncher:https://api.example.test", "refresh-token").value(), "refresh-abcdef");
  EXPECT_FALSE(std::filesystem::exists(session_file));
  EXPECT_EQ(entry.get(), "refresh-abcdef");
  // The same address with a trailing '/' and spaces names the same entry.
  EXPECT_EQ(refresh_token_entry(store, " https://api.example.test/ ", session_file).get(), "refresh-abcdef");
  EXPECT_EQ(read_log_tail(1 << 20).find("refresh-abcdef"), std::string::npos);
  write_log_line(LogLevel::Info, "token is refresh-abcdef");
  // Once set, the token is hidden even when a later log line contains it.
  EXPECT_EQ(read_log_tail(1 << 20).find("refresh-abcdef"), std::string::npos);  // registered as a secret

  entry.set(std::nullopt);
  EXPECT_EQ(entry.get(), std::nullopt);

  entry.set("");
  // Setting an empty string leaves the entry reading as none, the same as clearing it.
  EXPECT_EQ(entry.get(), std::nullopt);  // an empty value reads as none
}

TEST_F(KeychainTest, FallbackFileIsReadOnlyWhileTheStoreIsEmpty) {
  const KeychainEntry entry = refresh_token_entry(store, kBase, session_file);
  test::write_file(session_file, "file-token-123\n");
  // The file's text is read with surrounding whitespace trimmed, so a text of only spaces and a
  // newline reads as none.
  EXPECT_EQ(entry.get(), "file-token-123");
  test::write_file(session_file, "  \n");
  EXPECT_EQ(entry.get(), std::nullopt);
  test::write_file(session_file, "file-token-123");
  ASSERT_TRUE(store->write("VantorLauncher:https://api.example.test", "refresh-token", "x", "store-token-1"));
  // Once the store holds a value, it wins over the file.
  EXPECT_EQ(entry.get(), "store-token-1");
}

TEST_F(KeychainTest, RefusingStoreFallsBackToAnOwnerOnlyFileAndWarnsOnce) {
  // Resets the keychain warning state kept by the code under test, so this test's warning counts
  // don't depend on which tests ran before.
  detail::reset_keychain_warning();
  const auto refusing = platform::refusing_secret_store("no session bus");
  const KeychainEntry launcher = refresh_token_entry(refusing, kBase, session_file);
  const KeychainEntry game = game_sign_in_entry(refusing, kBase);
  const KeychainEntry device = Keychain::entry(launcher, "device-token", dir / "data" / "device.token");

  // Counts are taken before any set, and later checks compare against them.
  const int no_keychain = log_mark.count("no system keychain (no session bus)");
  const int game_warn = log_mark.count("the game's sign-in couldn't be put in the keychain (no session bus)");

  launcher.set("refresh-first1");
  launcher.set("refresh-second");
  EXPECT_EQ(test::read_file(session_file), "refresh-second");
  // The fallback file is readable by its owner only, and its folder is private to the owner.
  EXPECT_EQ(mode_of(session_file), 0600u);
  EXPECT_EQ(mode_of(session_file.parent_path()), 0700u);
  EXPECT_EQ(launcher.get(), "refresh-second");
  // Two sets on the same entry give only one "no system keychain" warning.
  EXPECT_EQ(log_mark.count("no system keychain (no session bus)"), no_keychain + 1);

  device.set("device-token-1");  // another user name: its file, no further warning
  EXPECT_EQ(test::read_file(dir / "data" / "device.token"), "device-token-1");
  EXPECT_EQ(log_mark.count("no system keychain"), no_keychain + 1);

  // The game's entry has no fallback file, so each set logs its own warning and nothing can be
  // read back.
  game.set("game-token-1");
  game.set("game-token-2");
  EXPECT_EQ(log_mark.count("the game's sign-in couldn't be put in the keychain (no session bus)"), game_warn + 2);
  EXPECT_EQ(game.get(), std::nullopt);

  launcher.set(std::nullopt);
  // Clearing the entry deletes its fallback file.
  EXPECT_FALSE(std::filesystem::exists(session_file));
}

TEST_F(KeychainTest, UnwritableFallbackIsLogged) {
  const auto refusing = platform::refusing_secret_store("no keyring");
  // A regular file stands where the fallback folder would go, so neither fallback file can be
  // created.
  test::write_file(dir / "blocker", "a file where the folder should be");
  const KeychainEntry launcher = refresh_token_entry(refusing, kBase, dir / "blocker" / "session.token");
  const KeychainEntry device = Keychain::entry(launcher, "device-token", dir / "blocker" / "device.token");
  const int sign_in = log_mark.count("ERROR the sign-in couldn't be saved: ");
  const int device_entry = log_mark.count("ERROR the trusted-device entry couldn't be saved: ");
  launcher.set("refresh-lost1");
  device.set("device-lost1");
  // Each entry logs its own error, with a message that names what was lost.
  EXPECT_EQ(log_mark.count("ERROR the sign-in couldn't be saved: "), sign_in + 1);
  EXPECT_EQ(log_mark.count("ERROR the trusted-device entry couldn't be saved: "), device_entry + 1);
}

TEST_F(KeychainTest, NamesByPrefixStayInTheirService) {
  const KeychainEntry game = game_sign_in_entry(store, kBase);
  const KeychainEntry launcher = refresh_token_entry(store, kBase, session_file);
  const Keychain& game_store = game.keychain();
  ASSERT_TRUE(store->write(game_store.service(), "device-token:bob", "", "t-bob-1"));
  ASSERT_TRUE(store->write(game_store.service(), "device-token:alice", "", "t-alice"));
  ASSERT_TRUE(store->write(game_store.service(), "refresh-token", "", "t-game"));
  ASSERT_TRUE(store->write(launcher.keychain().service(), "device-token:carol", "", "t-carol"));

  // The names come back as alice then bob even though bob was written first, and only names from
  // the game's service are listed.
  EXPECT_EQ(game_store.names_with_prefix("device-token:"),
            (std::vector<std::string>{"device-token:alice", "device-token:bob"}));
  EXPECT_EQ(game_store.get("device-token:bob"), "t-bob-1");

  const int warnings = log_mark.count("a keychain entry couldn't be removed");
  game_store.remove("device-token:bob");
  // Removing a name that isn't stored logs nothing.
  game_store.remove("device-token:nobody");  // missing: nothing logged
  EXPECT_EQ(game_store.names_with_prefix("device-token:"), (std::vector<std::string>{"device-token:alice"}));
  EXPECT_EQ(log_mark.count("a keychain entry couldn't be removed"), warnings);

  Keychain(platform::refusing_secret_store("locked"), "Vantor:x").remove("device-token:bob");
  // A store that refuses the removal logs a warning that includes the store's reason.
  EXPECT_EQ(log_mark.count("a keychain entry couldn't be removed: locked"), warnings + 1);
  EXPECT_TRUE(Keychain(platform::refusing_secret_store("locked"), "Vantor:x").names_with_prefix("").empty());

  // A derived entry keeps a fallback file only when its parent has one.
  EXPECT_FALSE(Keychain::entry(game, "device-token", dir / "device.token").fallback_file());
  EXPECT_TRUE(Keychain::entry(launcher, "device-token", dir / "device.token").fallback_file());
}

}  // namespace keychain_test
}  // namespace vantor
