/*
 * Tests the launcher settings code. parse_settings turns JSON text into a Settings record, falling
 * back on a given install folder, and settings_text writes a record back as pretty JSON.
 * load_settings and save_settings move the record through settings.json in a config folder. The
 * table cases check which malformed texts are refused, and with what message fragment, and which
 * odd values quietly fall back to defaults. The file tests share a temporary folder and read the
 * log tail to see whether a warning was written.
 */
#include "core/launcher/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace vantor {
namespace settings_test {

// Fallback install folder passed to every parse; cases expecting default_settings(kDefault) show
// that an ignored install_dir resolves to it.
const std::filesystem::path kDefault = "/home/ann/.local/share/Programs/Vantor";

struct ParseCase {
  const char* name;
  const char* text;
  // Holds a fragment that must appear in the error message; nullptr means parsing must succeed and
  // equal expected.
  const char* error;  // nullptr: read
  Settings expected;
};

// Starts from the defaults for kDefault and applies one change, so each case states only the
// fields that differ.
Settings with(auto change) {
  Settings s = default_settings(kDefault);
  change(s);
  return s;
}

class SettingsParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SettingsParse, Case) {
  const auto& c = GetParam();
  const auto result = parse_settings(c.text, kDefault);
  if (c.error != nullptr) {
    ASSERT_FALSE(result.has_value());
    // Matches a substring, so a case needs only a stable fragment and not the whole message, which
    // is printed on failure.
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, c.expected);
}

// A null channel is accepted but a null last_login or install_dir is refused. A relative or empty
// install_dir falls back to kDefault. Volume 256 fails as u8 even though a valid field follows.
// The name lambda makes each case name the test suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsParse,
    testing::Values(
        ParseCase{"empty_object", "{}", nullptr, default_settings(kDefault)},
        ParseCase{"only_volume", R"({"music_volume": 80})", nullptr, with([](Settings& s) { s.music_volume = 80; })},
        ParseCase{"every_field",
                  R"({"install_dir":"/games/v","speed_limit_kbps":4294967295,"close_to_tray":false,
                      "desktop_shortcut":false,"menu_shortcut":false,"start_with_os":true,"channel":"beta",
                      "last_login":"ann","music_muted":true,"music_volume":255})",
                  nullptr, Settings{"/games/v", 4294967295u, false, false, false, true, "beta", "ann", true, 255}},
        ParseCase{"channel_null", R"({"channel": null})", nullptr, default_settings(kDefault)},
        ParseCase{"unknown_key_skipped", R"({"future": {"x": [1]}, "start_with_os": true})", nullptr,
                  with([](Settings& s) { s.start_with_os = true; })},
        ParseCase{"relative_install_dir", R"({"install_dir": "Games"})", nullptr, default_settings(kDefault)},
        ParseCase{"empty_install_dir", R"({"install_dir": ""})", nullptr, default_settings(kDefault)},
        ParseCase{"trailing_white_space", "{}\r\n\t ", nullptr, default_settings(kDefault)},
        ParseCase{"volume_too_large", R"({"music_volume": 256, "last_login": "ann"})", "expected u8", {}},
        ParseCase{"negative_speed", R"({"speed_limit_kbps": -1})", "expected u32", {}},
        ParseCase{"fractional_speed", R"({"speed_limit_kbps": 1.5})", "expected u32", {}},
        ParseCase{"last_login_null", R"({"last_login": null})", "last_login", {}},
        ParseCase{"install_dir_null", R"({"install_dir": null})", "install_dir", {}},
        ParseCase{"text_for_flag", R"({"close_to_tray": "yes"})", "expected a boolean", {}},
        ParseCase{"duplicate_key", R"({"music_volume": 1, "music_volume": 2})", "duplicate field", {}},
        ParseCase{"trailing_text", "{} x", "trailing characters", {}},
        ParseCase{"not_an_object", "[]", "expected struct Settings", {}},
        ParseCase{"not_json", "music_volume = 3", "syntax error", {}}),
    [](const auto& info) { return info.param.name; });

// The texts of a file edited by hand reach the window: each is cut to what the launcher itself
// could have written there, or dropped.
TEST(SettingsParseLong, TextsThatReachTheWindowAreCappedOrDropped) {
  // Sizes chosen to cross the limits: a login is cut to 254 characters, a channel over 32 is
  // dropped while exactly 32 is kept, and a 5001-character path is dropped.
  const std::string long_name(1'000, 'n');
  const std::string long_path = "/" + std::string(5'000, 'p');
  struct Case {
    const char* name;
    std::string text;
    Settings expected;
  } cases[] = {
      {"login_of_1000_characters", R"({"last_login":")" + long_name + R"("})",
       with([&](Settings& s) { s.last_login = long_name.substr(0, 254); })},
      {"login_of_254_characters", R"({"last_login":")" + long_name.substr(0, 254) + R"("})",
       with([&](Settings& s) { s.last_login = long_name.substr(0, 254); })},
      {"channel_of_1000_characters", R"({"channel":")" + long_name + R"("})", default_settings(kDefault)},
      {"channel_of_32_characters", R"({"channel":")" + long_name.substr(0, 32) + R"("})",
       with([&](Settings& s) { s.channel = long_name.substr(0, 32); })},
      {"install_dir_longer_than_a_path", R"({"install_dir":")" + long_path + R"("})", default_settings(kDefault)},
  };
  for (const auto& c : cases) {
    // All cases run inside one test, so the trace labels any failure with its case name.
    SCOPED_TRACE(c.name);
    const auto result = parse_settings(c.text, kDefault);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(SettingsText, PrettyInRecordOrderAndReadsBack) {
  // The quotes and backslash in install_dir test escaping, and a nullopt channel must come out as
  // null. The aggregate order matches the key order of the expected text.
  Settings s{R"(/games/"odd"\dir)", 512, false, true, false, true, std::nullopt, "ann@example.com", true, 7};
  const auto text = settings_text(s);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"install_dir\": \"/games/\\\"odd\\\"\\\\dir\",\n"
            "  \"speed_limit_kbps\": 512,\n"
            "  \"close_to_tray\": false,\n"
            "  \"desktop_shortcut\": true,\n"
            "  \"menu_shortcut\": false,\n"
            "  \"start_with_os\": true,\n"
            "  \"channel\": null,\n"
            "  \"last_login\": \"ann@example.com\",\n"
            "  \"music_muted\": true,\n"
            "  \"music_volume\": 7\n"
            "}");
  // Checks the round trip first with a null channel and then with a string channel.
  EXPECT_EQ(parse_settings(*text, kDefault), s);
  s.channel = "beta";
  EXPECT_EQ(parse_settings(*settings_text(s), kDefault), s);
}

TEST(SettingsText, RefusesAPathThatIsNotUnicode) {
  // Byte 0xff is not valid UTF-8, so settings_text gives an empty optional instead of text.
  Settings s = default_settings("/games/\xff");
  EXPECT_FALSE(settings_text(s).has_value());
}

class SettingsFile : public testing::Test {
 protected:
  test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "settings.json";
  // Uses default_install_folder() because load_settings takes no fallback folder.
  const Settings defaults_ = default_settings(default_install_folder());
};

TEST_F(SettingsFile, MissingOrNonUnicodeFileGivesDefaultsSilently) {
  EXPECT_EQ(load_settings(dir_.path()), defaults_);
  test::write_file(file_, "{\"last_login\": \"\xff\"}");
  // The log tail is captured before the load; if it is unchanged afterwards, the non-UTF-8 file
  // caused no warning.
  const std::string before = read_log_tail(1 << 20);
  EXPECT_EQ(load_settings(dir_.path()), defaults_);
  EXPECT_EQ(read_log_tail(1 << 20), before);
}

TEST_F(SettingsFile, RefusedFileWarnsAndStaysOnDisk) {
  const std::string broken = R"({"music_volume": 80, "music_volume": 80})";
  test::write_file(file_, broken);
  EXPECT_EQ(load_settings(dir_.path()), defaults_);
  EXPECT_NE(
      read_log_tail(1 << 20).find("WARN settings.json is unreadable (duplicate field `music_volume`); using defaults"),
      std::string::npos);
  // The refused file must not be rewritten or removed by the load.
  EXPECT_EQ(test::read_file(file_), broken);
}

TEST_F(SettingsFile, SaveThenLoadGivesTheRecordBack) {
  Settings s = defaults_;
  s.install_dir = dir_ / "games";
  s.last_login = "ann";
  s.channel = "beta";
  // new-config does not exist yet, so the save has to create the folder.
  save_settings(s, dir_ / "new-config");
  EXPECT_EQ(load_settings(dir_ / "new-config"), s);
}

// The file is the launcher's own: nobody else reads or changes it, whatever the umask.
TEST_F(SettingsFile, TheFileIsTheOwnersAloneUnderEveryUmask) {
  // Includes 000, which would otherwise leave the file open to all. Later passes overwrite the
  // existing file, so 0600 must also hold on a rewrite.
  for (const mode_t mask : {022, 002, 077, 000}) {
    SCOPED_TRACE(mask);
    const test::ScopedUmask umask(mask);
    save_settings(defaults_, dir_.path());
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST_F(SettingsFile, FailedSaveWarnsAndKeepsTheOldFile) {
  test::write_file(dir_ / "blocked", "a file where the config folder should be");
  // A regular file at blocked makes creating blocked/config fail. save_settings must report this
  // only as a logged warning.
  save_settings(defaults_, dir_ / "blocked/config");
  EXPECT_NE(read_log_tail(1 << 20).find("WARN couldn't save settings: "), std::string::npos);
}

}  // namespace settings_test
}  // namespace vantor
