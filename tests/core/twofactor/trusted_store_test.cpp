/*
 * Tests the trusted-device list, kept as one JSON entry in a secret store, and the game's
 * per-login token entries. CountingStore wraps the in-memory store, counts each write and remove,
 * and can alter what reads return; the fixture builds a KeychainEntry over it with a fallback file
 * in a temporary folder, so each test starts empty. Tests fill the list with
 * remember_trusted_device and check it through load_trusted_list, device_token_for_login and the
 * raw value from kept.
 */
#include "core/twofactor/trusted_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/log.h"
#include "support/temp_dir.h"

namespace vantor {
namespace trusted_store_test {

// The list entries live under kService and the game's per-login entries under kGameService; the
// last test puts both on the same store, kept apart by service.
constexpr const char* kService = "VantorLauncher:https://api.example.test";
constexpr const char* kGameService = "Vantor:https://api.example.test";

// The in-memory store, counting what changes it, and able to hand back something other than
// what it keeps (as a store that cuts long values does).
class CountingStore : public platform::SecretStore {
 public:
  // read_back runs only on a present value, so absence and read errors pass through untouched.
  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view user) override {
    auto value = inner_->read(service, user);
    if (value && *value && read_back) **value = read_back(**value);
    return value;
  }
  std::expected<void, std::string> write(std::string_view service, std::string_view user, std::string_view label,
                                         std::string_view secret) override {
    // Counts every write and remove call whatever its outcome, so a test can prove an operation
    // left the store alone; reads and users are not counted.
    ++changes;
    return inner_->write(service, user, label, secret);
  }
  std::expected<bool, std::string> remove(std::string_view service, std::string_view user) override {
    ++changes;
    return inner_->remove(service, user);
  }
  std::expected<std::vector<std::string>, std::string> users(std::string_view service) override {
    return inner_->users(service);
  }
  // What the store keeps, whatever reads hand back.
  [[nodiscard]] std::optional<std::string> kept(std::string_view user) {
    // Bypasses read_back and always reads under kService; value_or folds a read error into
    // nullopt, the same as no entry.
    return inner_->read(kService, user).value_or(std::nullopt);
  }

  int changes = 0;
  // Left empty, reads return exactly what is kept.
  std::function<std::string(std::string)> read_back;

 private:
  std::shared_ptr<platform::SecretStore> inner_ = platform::memory_secret_store();
};

// An empty email gives the account only a name key in the list.
User user(std::int64_t id, std::string name, std::string email = "") {
  return User{.id = id, .name = std::move(name), .email = std::move(email)};
}

class TrustedStoreTest : public ::testing::Test {
 protected:
  // Record ids in stored order, which the tests below show runs oldest first.
  [[nodiscard]] std::vector<std::uint64_t> ids() const {
    std::vector<std::uint64_t> out;
    for (const Trusted& record : load_trusted_list(entry)) out.push_back(record.id);
    return out;
  }
  // Writes raw text straight into the list's entry, so StoredForms can feed hand-made JSON; an
  // ASSERT failing here ends only this helper, not the calling test.
  void store_text(const std::string& text) const { ASSERT_TRUE(store->write(kService, "device-token", "x", text)); }

  std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
  test::TempDir dir;
  KeychainEntry entry{Keychain(store, kService), "device-token", dir / "device.token"};
};

// A key is 64 lower-case hex digits, taken after trimming (no-break space included) and full
// Unicode lower-casing.
TEST_F(TrustedStoreTest, LoginKeysIgnoreSpacesAndCase) {
  const std::string key = device_token_key("player");
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(device_token_key(" PLAYER\u00a0"), key);
  EXPECT_EQ(device_token_key("\u00c9LODIE"), device_token_key("\u00e9lodie"));
  // The full lower-case mapping: capital I with a dot becomes i and a combining dot, not i.
  EXPECT_EQ(device_token_key("\u0130lkay"), device_token_key("i\u0307lkay"));
  EXPECT_NE(device_token_key("\u0130lkay"), device_token_key("ilkay"));
  // The key is not the bare hash of the login: that names the game's entries.
  EXPECT_NE(device_token_entry_name("player"), std::string(kDeviceTokenPrefix) + key);
  EXPECT_EQ(device_token_entry_name(" Player "), device_token_entry_name("player"));
}

// Each record holds id, k (name key, then e-mail key when there is one) and t, the token; either
// key finds the token.
TEST_F(TrustedStoreTest, RememberKeepsOneRecordPerAccountAndTheNewestFive) {
  remember_trusted_device(entry, user(7, "rook", "rook@x.test"), "tok-7");
  EXPECT_EQ(store->kept("device-token"), R"([{"id":7,"k":[")" + device_token_key("rook") + R"(",")" +
                                             device_token_key("rook@x.test") + R"("],"t":"tok-7"}])");
  EXPECT_EQ(device_token_for_login(entry, " ROOK "), "tok-7");
  EXPECT_EQ(device_token_for_login(entry, "Rook@X.test"), "tok-7");
  EXPECT_EQ(device_token_for_login(entry, "bishop"), std::nullopt);

  for (std::int64_t id = 1; id <= 5; ++id) remember_trusted_device(entry, user(id, "p" + std::to_string(id)), "t");
  // rook (7) plus accounts 1 to 5 makes six, so 7 was dropped and only five remain.
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));  // the sixth account pushed out the oldest
  EXPECT_EQ(device_token_for_login(entry, "rook"), std::nullopt);

  // Remembering an existing account again replaces its token and moves its record to the end
  // instead of adding a second one.
  remember_trusted_device(entry, user(2, "p2"), "t-new");
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 3, 4, 5, 2}));
  EXPECT_EQ(device_token_for_login(entry, "p2"), "t-new");
  // An account without an e-mail address has one key.
  EXPECT_EQ(load_trusted_list(entry).back().k, std::vector<std::string>{device_token_key("p2")});
  // Each login key lives in one record at most.
  const auto list = load_trusted_list(entry);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].k.size(), 1u);
}

// A key belongs to one record at most: beta's e-mail differs from alpha's only in case, so it
// takes that key away and alpha keeps just its name key.
TEST_F(TrustedStoreTest, AnotherAccountTakesOverAKey) {
  remember_trusted_device(entry, user(1, "alpha", "shared@x.test"), "tok-1");
  remember_trusted_device(entry, user(2, "gamma"), "tok-2");
  remember_trusted_device(entry, user(3, "beta", "SHARED@x.test"), "tok-3");
  auto list = load_trusted_list(entry);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].k, std::vector<std::string>{device_token_key("alpha")});
  EXPECT_EQ(device_token_for_login(entry, "shared@x.test"), "tok-3");

  // A record left without keys goes whole.
  remember_trusted_device(entry, user(4, "ALPHA"), "tok-4");
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{2, 3, 4}));
}

// Forgetting an unknown key or removing an absent account makes no store call; removing the last
// record removes the entry rather than writing an empty list.
TEST_F(TrustedStoreTest, RemovingWritesOnlyWhatChangedAndNeverAnEmptyList) {
  remember_trusted_device(entry, user(7, "rook"), "tok-7");
  const int before = store->changes;
  forget_login_key(entry, "bishop");
  remove_trusted_account(entry, 8);
  EXPECT_EQ(store->changes, before);
  EXPECT_TRUE(trusted_list_has_account(entry, 7));

  remove_trusted_account(entry, 7);
  EXPECT_EQ(store->kept("device-token"), std::nullopt);  // no "[]"
  EXPECT_FALSE(trusted_list_has_account(entry, 7));

  remember_trusted_device(entry, user(7, "rook", "rook@x.test"), "tok-7");
  remember_trusted_device(entry, user(8, "knight"), "tok-8");
  // Forgetting one key drops the whole record, so rook's name key no longer finds a token either.
  forget_login_key(entry, "ROOK@x.test");  // the whole record goes, with its other key
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{8});
  EXPECT_EQ(device_token_for_login(entry, "rook"), std::nullopt);

  clear_trusted_list(entry);
  EXPECT_EQ(store->kept("device-token"), std::nullopt);
  const int cleared = store->changes;
  // Clearing an already empty list makes no store call.
  clear_trusted_list(entry);
  EXPECT_EQ(store->changes, cleared);
}

// After the first save, reads hand back only the first 40 characters; the second save drops what
// it could not read and keeps only the new record, so ids is {2}.
TEST_F(TrustedStoreTest, AStoreThatHandsBackSomethingElseKeepsTheNewest) {
  remember_trusted_device(entry, user(1, "one"), "tok-1");
  store->read_back = [](std::string value) { return value.substr(0, 40); };
  remember_trusted_device(entry, user(2, "two"), "tok-2");
  store->read_back = nullptr;
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{2});
  EXPECT_EQ(device_token_for_login(entry, "two"), "tok-2");
}

// Records may carry extra keys, be [id, keys, token] arrays mixed with objects, and sit inside
// whitespace; a duplicate key, a missing token, a negative id, a short array, a non-record
// element, broken JSON, trailing text or a top-level object make the whole list unreadable.
TEST_F(TrustedStoreTest, StoredForms) {
  const std::string key = device_token_key("rook");
  struct Case {
    const char* name;
    std::string text;
    // An unreadable list loads as empty, so it cannot be told apart from no list here.
    std::vector<std::uint64_t> ids;  // empty: unreadable
  };
  const Case cases[] = {
      {"an extra key", R"([{"id":7,"k":[")" + key + R"("],"t":"a","seen":1}])", {7}},
      {"a record as an array", R"([[7,[")" + key + R"("],"a"],{"t":"b","k":[],"id":9}])", {7, 9}},
      {"white space around", " [ {\"id\":7,\"k\":[],\"t\":\"a\"} ]\n", {7}},
      {"a key given twice", R"([{"id":7,"k":[")" + key + R"("],"t":"a","t":"b"}])", {}},
      {"a key missing", R"([{"id":7,"k":[]}])", {}},
      {"a negative id", R"([{"id":-7,"k":[],"t":"a"}])", {}},
      {"an array of two", R"([[7,[]]])", {}},
      {"a text element", R"(["x"])", {}},
      {"not JSON", "{not json", {}},
      {"something after", R"([{"id":7,"k":[],"t":"a"}] x)", {}},
      {"an object", R"({"id":7,"k":[],"t":"a"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_text(c.text);
    EXPECT_EQ(ids(), c.ids);
  }

  // An unreadable value stays until the next save replaces it.
  store_text(R"([{"id":7,"k":[")" + key + R"("],"t":"a","t":"b"}])");
  EXPECT_EQ(device_token_for_login(entry, "rook"), std::nullopt);
  remember_trusted_device(entry, user(3, "bishop"), "tok-3");
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{3});

  // Tokens read from the store are secrets.
  store_text(R"([{"id":7,"k":[],"t":"stored-token-5150"}])");
  (void)load_trusted_list(entry);
  EXPECT_EQ(redact_secrets("sent stored-token-5150"), "sent [redacted]");
}

// With a store that refuses every call, the list is written to the fallback file and read back
// from it.
TEST_F(TrustedStoreTest, ARefusingStoreUsesTheFallbackFile) {
  const KeychainEntry refused(Keychain(platform::refusing_secret_store("no keyring"), kService), "device-token",
                              dir / "device.token");
  remember_trusted_device(refused, user(7, "rook"), "tok-7");
  EXPECT_TRUE(std::filesystem::exists(dir / "device.token"));
  EXPECT_EQ(device_token_for_login(refused, "rook"), "tok-7");
}

// device_token_entry_names gives the sorted, deduplicated entry names for the account's trimmed,
// case-folded name and e-mail, skipping blank ones, so " ROOK " adds nothing beside "rook".
TEST_F(TrustedStoreTest, TheGamesDeviceTokenEntries) {
  const Keychain game(store, kGameService);
  struct Case {
    const char* name;
    User account;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"name and e-mail", user(1, "Rook", "rook@x.test"),
       [] {
         std::vector<std::string> v = {device_token_entry_name("rook"), device_token_entry_name("rook@x.test")};
         std::sort(v.begin(), v.end());
         return v;
       }()},
      {"e-mail only", user(1, "  ", "rook@x.test"), {device_token_entry_name("rook@x.test")}},
      {"the same twice", user(1, "rook", " ROOK "), {device_token_entry_name("rook")}},
      {"neither", user(1, " ", ""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device_token_entry_names(c.account), c.names);
  }

  const User rook = user(1, "rook", "rook@x.test");
  ASSERT_TRUE(store->write(kGameService, device_token_entry_name("rook"), "x", "game-tok-b"));
  ASSERT_TRUE(store->write(kGameService, device_token_entry_name("rook@x.test"), "x", "game-tok-a"));
  ASSERT_TRUE(store->write(kGameService, device_token_entry_name("queen"), "x", "game-tok-q"));
  // Only rook's two entries are returned; queen's is ignored.
  EXPECT_EQ(account_device_tokens(game, rook), (std::vector<std::string>{"game-tok-a", "game-tok-b"}));
  EXPECT_TRUE(has_device_token_entries(game));

  const int before = store->changes;
  // An account with no usable name or e-mail removes nothing and makes no store call.
  remove_account_token_entries(game, user(1, " ", ""));
  EXPECT_EQ(store->changes, before);
  remove_account_token_entries(game, rook);
  EXPECT_EQ(account_device_tokens(game, rook), std::vector<std::string>{});
  // Removing rook's entries leaves queen's, so entries remain until remove_device_token_entries
  // with nullopt removes them all.
  EXPECT_TRUE(has_device_token_entries(game));
  remove_device_token_entries(game, std::nullopt);
  EXPECT_FALSE(has_device_token_entries(game));
}

}  // namespace trusted_store_test
}  // namespace vantor
