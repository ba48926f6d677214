/*
 * Checks the settings file format. Reading accepts an object or a positional array, clamps numbers
 * to their ranges and drops unknown keys and unusable people. A text it refuses yields the
 * defaults as a whole, not a partial read. The remaining tests check that sanitizing is
 * idempotent, the exact pretty and compact output, and that written settings read back equal.
 */
#include "squadcomm/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "squadcomm/print.h"

namespace squadcomm {
namespace settings_test {

// Builds an expected value by applying a case's change to default Settings; `nothing` stands for
// the plain defaults and `muted` for the defaults with `mute` set.
Settings defaults_with(const std::function<void(Settings&)>& change) {
  Settings s;
  change(s);
  return s;
}

void nothing(Settings&) {}
void muted(Settings& s) {
  s.mute = true;
}

// Each text goes through the file's whole reading path; `mute` true marks texts that must be
// read (so that a fall-back to the defaults can't pass for them).
TEST(SettingsFromJson, ReadsOrFallsBackToTheDefaults) {
  // A UTF-8 byte-order mark; a text starting with it is refused whole, so even its `mute` is lost.
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    // Refusing cases expect the defaults: trailing text, a second value, a non-object, any null
    // value, a non-integer or out-of-range release, a flag written as a number, a mode in other
    // letter case, or a repeated known key. Clamping cases keep the rest: threshold -100 becomes
    // -80, 0 becomes -5, release 5000 becomes 1000, and volumes above 200 become 200. A threshold
    // of 1e39 is too large for a float and is ignored alone, while 1e400 refuses the whole text.
    std::function<void(Settings&)> expected;
  } cases[] = {
      {"empty", "", nothing},
      {"white space only", " \n\t", nothing},
      {"white space around", " \r\n{\"mute\":true}\n ", muted},
      {"byte-order mark", bom + R"({"mute":true})", nothing},
      {"text after the value", R"({"mute":true} x)", nothing},
      {"a second value", R"({"mute":true}{})", nothing},
      {"not an object", R"("mute")", nothing},
      {"empty object", "{}", nothing},
      {"older switch off", R"({"noise_suppression":false})",
       [](Settings& s) {
         // The older `noise_suppression` switch set to false, with no profile, reads as the Custom
         // profile with suppression, auto gain and auto sensitivity off. Set to true it changes
         // nothing visible, and beside an explicit profile the profile wins.
         s.profile = Profile::Custom;
         s.suppression = Suppression::Off;
         s.auto_gain = false;
         s.auto_sensitivity = false;
       }},
      {"older switch on", R"({"noise_suppression":true,"mute":true})", muted},
      {"older switch beside a profile", R"({"noise_suppression":false,"profile":"studio"})",
       [](Settings& s) { s.profile = Profile::Studio; }},
      {"profile null", R"({"profile":null,"mute":true})", muted},
      {"threshold -100", R"({"threshold_db":-100})", [](Settings& s) { s.threshold_db = -80.0f; }},
      {"threshold 0", R"({"threshold_db":0})", [](Settings& s) { s.threshold_db = -5.0f; }},
      {"threshold 1e39", R"({"threshold_db":1e39,"mute":true})", muted},
      {"threshold -37.3", R"({"threshold_db":-37.3})", [](Settings& s) { s.threshold_db = -37.3f; }},
      {"threshold 1e400", R"({"threshold_db":1e400,"mute":true})", nothing},
      {"threshold null", R"({"threshold_db":null,"mute":true})", nothing},
      {"release 5000", R"({"ptt_release_ms":5000})", [](Settings& s) { s.ptt_release_ms = 1000; }},
      {"release 20.0", R"({"ptt_release_ms":20.0,"mute":true})", nothing},
      {"release -1", R"({"ptt_release_ms":-1,"mute":true})", nothing},
      {"release 70000", R"({"ptt_release_ms":70000,"mute":true})", nothing},
      {"volumes 300", R"({"input_volume":300,"output_volume":201})",
       [](Settings& s) { s.input_volume = s.output_volume = 200; }},
      {"text null", R"({"input_device":null,"mute":true})", nothing},
      {"flag as number", R"({"deaf":1,"mute":true})", nothing},
      {"mode in other letter case", R"({"mode":"Voice_Activity","mute":true})", nothing},
      {"mode as a one-key object", R"({"mode":{"push_to_talk":null}})",
       [](Settings& s) { s.mode = TalkMode::PushToTalk; }},
      {"mode as {name: {}} only in commands", R"({"mode":{"push_to_talk":{}},"mute":true})", nothing},
      {"mode as a two-key object", R"({"mode":{"push_to_talk":null,"voice_activity":null},"mute":true})", nothing},
      {"known key twice", R"({"mute":true,"mute":true})", nothing},
      {"person key twice", R"({"mute":true,"people":{"12":{"volume":5,"volume":5}}})", nothing},
      {"user id twice keeps the later", R"({"people":{"12":{"volume":50},"12":{"volume":70,"muted":true}}})",
       [](Settings& s) { s.people["12"] = {.volume = 70, .muted = true}; }},
      {"unknown key whose object repeats a key", R"({"theme":{"a":1,"a":[2,{"b":0,"b":0}]},"mute":true})", muted},
      {"unknown key given twice", R"({"theme":1,"theme":"dark","mute":true})", muted},
      {"person volume 250", R"({"people":{"7":{"volume":250}}})", [](Settings& s) { s.people["7"] = {.volume = 200}; }},
      {"person of the wrong kind", R"({"mute":true,"people":{"7":true}})", nothing},
      {"person with a third element", R"({"mute":true,"people":{"7":[1,true,1]}})", nothing},
      {"array form",
       R"(["mic","out","push_to_talk","F5",-20,null,"standard",false,true,true,300,false,50,60,true,true,{"3":[150,true],"4":[]}])",
       [](Settings& s) {
         // The positional form maps its 17 elements to these fields in order. People entries are
         // `[volume, muted]` pairs, and the empty `"4":[]` holds only default values, so it is not
         // kept. A shorter array fills only its leading fields, and an 18-element array is
         // refused.
         s = Settings{.input_device = "mic",
                      .output_device = "out",
                      .mode = TalkMode::PushToTalk,
                      .ptt_key = "F5",
                      .threshold_db = -20.0f,
                      .profile = Profile::Custom,
                      .suppression = Suppression::Off,
                      .auto_gain = false,
                      .auto_sensitivity = false,
                      .echo_cancellation = true,
                      .ptt_release_ms = 300,
                      .input_volume = 50,
                      .output_volume = 60,
                      .mute = true,
                      .deaf = true,
                      .people = {{"3", {.volume = 150, .muted = true}}}};
       }},
      {"short array form", R"(["mic"])", [](Settings& s) { s.input_device = "mic"; }},
      // A device's name is shown as it is kept: one longer than any device's goes, as unknown.
      {"device names of 100,000 characters",
       R"({"input_device":")" + std::string(100'000, 'm') + R"(","output_device":")" + std::string(100'000, 'o') +
           R"(","mute":true})",
       muted},
      {"device name of 512 bytes", R"({"input_device":")" + std::string(512, 'm') + R"("})",
       [](Settings& s) { s.input_device = std::string(512, 'm'); }},
      {"array of 18",
       R"(["","","voice_activity","",-45,null,"strong",true,true,false,20,null,100,100,true,false,{},1])", nothing},
  };
  // `SCOPED_TRACE` attaches the case name to every failure raised in this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On failure, the message shows what was actually read, written back out as JSON.
    EXPECT_EQ(settings_from_json(c.text), defaults_with(c.expected)) << settings_to_json(settings_from_json(c.text));
  }
}

// Reading keeps a person only if the key is a decimal integer that fits in 64 bits and the values
// differ from a default person. "0", "-5", "abc", "1 2", "", "+" and both overflowing keys go, as
// do 12, 13 and 15, whose values are all defaults. "+12" and "012" are kept as written.
TEST(SettingsFromJson, PrunesPeople) {
  const Settings s = settings_from_json(R"({"people":{
      "0":{"volume":50}, "-5":{"volume":50}, "abc":{"volume":50}, "1 2":{"volume":50}, "":{"volume":50},
      "+":{"volume":50}, "12345678901234567890":{"volume":50}, "9223372036854775808":{"volume":50},
      "9223372036854775807":{"volume":50}, "+12":{"volume":50}, "012":{"muted":true},
      "12":{"volume":100}, "13":{}, "14":{"volume":100,"muted":true}, "15":[100,false]}})");
  std::vector<std::string> kept;
  // `people` iterates in key byte order, which gives the expected order "+12", "012", "14",
  // "9223372036854775807".
  for (const auto& [key, person] : s.people) kept.push_back(key);
  EXPECT_EQ(kept, (std::vector<std::string>{"+12", "012", "14", "9223372036854775807"}));

  EXPECT_EQ(person_setting(s, 14), (Person{.volume = 100, .muted = true}));
  // Lookup uses the uid's plain decimal text, so other spellings of the same number stay stored
  // but never match, and the default Person comes back.
  EXPECT_EQ(person_setting(s, 12), Person{}) << "+12 and 012 never match a person";
  EXPECT_EQ(person_setting(s, 99), Person{});
  // Pruning happens only when reading. A key set directly, even a negative one, is still found by
  // `person_setting`.
  Settings negative;
  negative.people["-3"] = {.volume = 20};
  EXPECT_EQ(person_setting(negative, -3).volume, 20);
}

// For NaN and both infinities, sanitizing resets the threshold to `kDefaultThresholdDb`. With no
// profile and the older switch true, it chooses VoiceIsolation and clears the switch. It also
// clamps a person's volume to 200, and a second pass must leave the result unchanged.
TEST(SanitizeSettings, ReplacesWhatIsNotFiniteAndChangesNothingTheSecondTime) {
  for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
    Settings s;
    s.threshold_db = value;
    s.profile.reset();
    s.noise_suppression = true;
    s.people["5"] = {.volume = 60000};
    sanitize_settings(s);
    EXPECT_EQ(s.threshold_db, kDefaultThresholdDb);
    EXPECT_EQ(s.profile, Profile::VoiceIsolation);
    EXPECT_EQ(s.noise_suppression, std::nullopt);
    EXPECT_EQ(s.people["5"].volume, 200);
    const Settings once = s;
    sanitize_settings(s);
    EXPECT_EQ(s, once);
  }
}

TEST(SettingsToJson, WritesTheFileFormByteForByte) {
  Settings s;
  s.input_device = "Mic \"USB\"\\ \x01\t\x7F é";
  s.mode = TalkMode::PushToTalk;
  s.ptt_key = "MOUSE4";
  s.threshold_db = -37.3f;
  s.profile = Profile::Custom;
  s.suppression = Suppression::Standard;
  s.echo_cancellation = true;
  s.noise_suppression = false;
  s.people["9"] = {.volume = 100, .muted = true};
  s.people["100"] = {.volume = 150};
  EXPECT_EQ(settings_to_json(s),
            "{\n"
            "  \"input_device\": \"Mic \\\"USB\\\"\\\\ \\u0001\\t\x7F é\",\n"
            "  \"output_device\": \"\",\n"
            "  \"mode\": \"push_to_talk\",\n"
            "  \"ptt_key\": \"MOUSE4\",\n"
            "  \"threshold_db\": -37.3,\n"
            "  \"profile\": \"custom\",\n"
            "  \"suppression\": \"standard\",\n"
            "  \"auto_gain\": true,\n"
            "  \"auto_sensitivity\": true,\n"
            "  \"echo_cancellation\": true,\n"
            "  \"ptt_release_ms\": 20,\n"
            "  \"noise_suppression\": false,\n"
            "  \"input_volume\": 100,\n"
            "  \"output_volume\": 100,\n"
            "  \"mute\": false,\n"
            "  \"deaf\": false,\n"
            "  \"people\": {\n"
            "    \"100\": {\n"
            "      \"volume\": 150,\n"
            "      \"muted\": false\n"
            "    },\n"
            "    \"9\": {\n"
            "      \"volume\": 100,\n"
            "      \"muted\": true\n"
            "    }\n"
            "  }\n"
            "}");
  // The compact layout carries the same keys and values with no white space between tokens.
  EXPECT_EQ(settings_to_json(s, JsonLayout::Compact),
            R"({"input_device":"Mic \"USB\"\\ \u0001\t)"
            "\x7F é"
            R"(","output_device":"","mode":"push_to_talk","ptt_key":"MOUSE4","threshold_db":-37.3,)"
            R"("profile":"custom","suppression":"standard","auto_gain":true,"auto_sensitivity":true,)"
            R"("echo_cancellation":true,"ptt_release_ms":20,"noise_suppression":false,"input_volume":100,)"
            R"("output_volume":100,"mute":false,"deaf":false,"people":{"100":{"volume":150,"muted":false},)"
            R"("9":{"volume":100,"muted":true}}})");

  // Reading the pretty text back must give a Settings equal to `s`; on failure the reader's error
  // text is shown.
  auto read = read_settings_text(settings_to_json(s));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, s);
}

// Whole thresholds keep a ".0" and others use their shortest form, so -37.3f prints as -37.3, not
// as its longer float expansion. 1e20f prints as the exact decimal of that float. Infinity and NaN
// become null. The profile is reset so that the search text can include its null as the next key.
TEST(SettingsToJson, WritesThresholdsShortAndAbsentValuesAsNull) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{-45.0f, "-45.0"},
               {-37.3f, "-37.3"},
               {-5.25f, "-5.25"},
               {0.1f, "0.1"},
               {1e20f, "100000002004087734272.0"},
               {std::numeric_limits<float>::infinity(), "null"},
               {std::numeric_limits<float>::quiet_NaN(), "null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Settings s;
    s.threshold_db = c.value;
    s.profile.reset();
    const std::string text = settings_to_json(s, JsonLayout::Compact);
    // Matching the value between its neighbouring keys keeps the match from coming from any other
    // field.
    EXPECT_NE(text.find(std::string(R"("threshold_db":)") + c.text + R"(,"profile":null,)"), std::string::npos) << text;
  }
}

// The defaults survive a write and read unchanged. A read that held the older switch and an
// unknown key is written without either, carries "custom" as its profile, and ends with an empty
// people object.
TEST(SettingsToJson, DefaultsAndSanitizedReadsGoRoundAndDropTheOlderSwitch) {
  EXPECT_EQ(settings_from_json(settings_to_json(Settings{})), Settings{});
  const std::string saved = settings_to_json(settings_from_json(R"({"noise_suppression":false,"theme":"dark"})"));
  EXPECT_EQ(saved.find("noise_suppression"), std::string::npos);
  EXPECT_EQ(saved.find("theme"), std::string::npos);
  EXPECT_NE(saved.find(R"("profile": "custom")"), std::string::npos);
  EXPECT_TRUE(saved.ends_with("\n  \"people\": {}\n}")) << saved;
}

}  // namespace settings_test
}  // namespace squadcomm
