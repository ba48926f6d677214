// The Secret Service store against a real keyring. These run only inside the throw-away
// session that tests/support/with_keyring.sh sets up (ctest does so when dbus-run-session
// and gnome-keyring-daemon are installed); elsewhere they skip.

#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/launcher/keychain.h"

namespace vantor::platform {
namespace secret_store_test {

class SecretServiceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VANTOR_SECRET_SERVICE") == nullptr) GTEST_SKIP() << "no throw-away keyring session";
  }
};

TEST_F(SecretServiceStore, KeepsItemsByServiceAndUser) {
  const auto store = system_secret_store();
  const KeychainEntry launcher = refresh_token_entry(store, "https://api.example.test/", "/nonexistent/session.token");
  const KeychainEntry game = game_sign_in_entry(store, "https://api.example.test");

  launcher.set("launcher-refresh-1");
  game.set("game-token-1");
  EXPECT_EQ(launcher.get(), "launcher-refresh-1");
  EXPECT_EQ(game.get(), "game-token-1");
  EXPECT_EQ(store->read("Vantor:https://api.example.test", "refresh-token").value(), "game-token-1");

  launcher.set("launcher-refresh-2");  // replaces, no second item
  EXPECT_EQ(launcher.get(), "launcher-refresh-2");

  ASSERT_TRUE(store->write(game.keychain().service(), "device-token:bob", "device-token:bob.x", "d1"));
  ASSERT_TRUE(store->write(launcher.keychain().service(), "device-token:eve", "device-token:eve.y", "d2"));
  EXPECT_EQ(game.keychain().names_with_prefix("device-token:"), std::vector<std::string>{"device-token:bob"});

  game.keychain().remove("device-token:bob");
  EXPECT_EQ(store->remove(game.keychain().service(), "device-token:bob"), false);
  launcher.set(std::nullopt);
  EXPECT_EQ(launcher.get(), std::nullopt);
}

}  // namespace secret_store_test
}  // namespace vantor::platform
