/*
 * Tests the launcher's file-list handling through its public functions. check_file_list_path
 * judges one relative path, and parse_file_list reads and judges a whole JSON list for one system
 * and an optional expected channel. check_file_list_signature and load_file_list judge a base64
 * signature against trusted keys before any parsing. Path and parse checks are parameterised
 * tables, and each parse row starts from good_list, applies one edit and compares the exact error
 * text. Signature tests share a fixture whose two freshly generated signers form the trust in
 * order, so key indexes 0 and 1 name them.
 */
#include "core/files/manifest.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "base/log.h"
#include "core/launcher/launcher_env.h"
#include "support/signing.h"

namespace vantor {
namespace manifest_test {

// ---- check_file_list_path ------------------------------------------------------------------

std::string repeat(const std::string& s, int n) {
  // Concatenates n copies of s; n of zero or less gives an empty string. It builds multi-byte
  // inputs, e.g. repeat("é", 121) is 121 × 2 = 242 bytes.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of the path table; name becomes the generated test's name, so it must be unique and a
// valid gtest identifier.
struct PathCase {
  const char* name;
  std::string path;
  const char* refusal;  // nullptr: accepted
};

// Stateless parameterised fixture; every check lives in the Case body below.
class FileListPath : public testing::TestWithParam<PathCase> {};

TEST_P(FileListPath, Case) {
  const auto& c = GetParam();
  // The result holds a value when the path is accepted; otherwise error() is the reason text,
  // compared here character for character.
  auto result = check_file_list_path(c.path);
  if (c.refusal == nullptr) {
    // gtest streams the message only when the expectation fails, so error() is read only from a
    // refused result.
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    // ASSERT rather than EXPECT so error() is never compared when an unexpected acceptance has
    // left no error to read.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.refusal);
  }
}

// The boundary rows pin each limit: 240 one-byte characters pass and 241 fail. Reserved names
// match in any case and before an extension (con.txt, lpt9.log), while console and COM0 pass. The
// .part rule ignores case and also catches a further suffix such as .part.meta. The launcher
// folder is refused only as the whole first part in any case, so data/.vantor/x and .vantorx/a
// pass. The final lambda names each generated test after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileListPath,
    testing::Values(PathCase{"plain", "data/maps/x.pak", nullptr}, PathCase{"unicode", "données/carte ü.pak", nullptr},
                    PathCase{"empty", "", "empty"}, PathCase{"max_length", std::string(240, 'a'), nullptr},
                    PathCase{"too_long", std::string(241, 'a'), "longer than 240 characters"},
                    // 121 two-byte characters are 242 bytes: the limit counts bytes.
                    PathCase{"too_long_bytes", repeat("é", 121), "longer than 240 characters"},
                    PathCase{"absolute", "/etc/passwd", "absolute"},
                    PathCase{"backslash", "data\\x.pak", "has a backslash"},
                    PathCase{"colon", "a:b", "has a colon (drive letter or stream)"},
                    PathCase{"dot", "./game.exe", "has . or .."}, PathCase{"dot_dot", "data/../../x", "has . or .."},
                    PathCase{"trailing_slash", "game/", "has an empty part"},
                    PathCase{"double_slash", "a//b", "has an empty part"},
                    PathCase{"control", "a/b\x01", "has a character Windows doesn't allow"},
                    PathCase{"c1_control", "a/b\u0085c", "has a character Windows doesn't allow"},
                    PathCase{"delete", "a/b\x7f", "has a character Windows doesn't allow"},
                    PathCase{"quote", "a/\"b\"", "has a character Windows doesn't allow"},
                    PathCase{"star", "a/*", "has a character Windows doesn't allow"},
                    PathCase{"pipe", "a|b", "has a character Windows doesn't allow"},
                    PathCase{"question", "a?", "has a character Windows doesn't allow"},
                    PathCase{"leading_space", "data/ x", "a part starts with a space or ends with a dot or space"},
                    PathCase{"trailing_dot", "logs/game.", "a part starts with a space or ends with a dot or space"},
                    PathCase{"trailing_space", "logs /x", "a part starts with a space or ends with a dot or space"},
                    PathCase{"reserved_con", "bin/con.txt", "uses a reserved Windows name"},
                    PathCase{"reserved_com1", "bin/COM1", "uses a reserved Windows name"},
                    PathCase{"reserved_lpt9_lower", "lpt9.log", "uses a reserved Windows name"},
                    PathCase{"console_ok", "bin/console.txt", nullptr}, PathCase{"com0_ok", "bin/COM0", nullptr},
                    PathCase{"part", "maps/x.PART", "ends in .part (the launcher's own temp name)"},
                    PathCase{"part_meta", "maps/x.part.meta", "ends in .part (the launcher's own temp name)"},
                    PathCase{"launcher_folder", ".VANTOR/install.json", "is inside the launcher's own folder"},
                    PathCase{"launcher_folder_itself", ".vantor", "is inside the launcher's own folder"},
                    PathCase{"nested_launcher_name_ok", "data/.vantor/x", nullptr},
                    PathCase{"similar_name_ok", ".vantorx/a", nullptr}),
    [](const auto& info) { return info.param.name; });

// ---- parse_file_list -----------------------------------------------------------------------

const std::string kMd5 = "900150983cd24fb0d6963f7d28e17f72";
// Like kMd5 above, only its shape (64 hex characters) matters here; no file is hashed by these
// tests.
const std::string kSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A minimal accepted entry with no os key, so it applies to every system and takes part in linux
// duplicate, folder and total-size checks; size defaults to 3.
json::Value file_entry(const std::string& path, std::uint64_t size = 3) {
  return {{"path", path}, {"size", size}, {"md5", kMd5}};
}

// A list that every rule accepts; each case edits it.
json::Value good_list() {
  // Exercises optional shapes the parser must accept: an uppercase md5, a windows-only "data" file
  // beside data/maps.pak (a clash only on windows), os null meaning every system, a src different
  // from path, and notes holding a number, an empty string and padded text. Parsed for linux, only
  // bin/game and data/maps.pak are kept.
  return {{"format", 1},
          {"channel", "stable"},
          {"version", "1.0.15+build_7"},
          {"required", true},
          {"created_at", 1700000000},
          {"base_url", "https://cdn.example.com/game"},
          {"launch", {{"windows", "Game.exe"}, {"linux", "bin/game"}, {"args", {"-fullscreen"}}}},
          {"files",
           {{{"path", "bin/game"}, {"size", 3}, {"md5", "900150983CD24FB0D6963F7D28E17F72"}, {"exec", true}},
            {{"path", "Game.exe"}, {"size", 7}, {"sha256", kSha}, {"os", "windows"}},
            {{"path", "data"}, {"size", 1}, {"md5", kMd5}, {"os", "windows"}},
            {{"path", "data/maps.pak"}, {"size", 10}, {"sha256", kSha}, {"src", "pak/maps.pak"}, {"os", nullptr}}}},
          {"notes", {"a", 5, "", "  b  "}}};
}

// One parse row. edit mutates a fresh copy of good_list, and error holds the whole expected text.
// expected_channel defaults to good_list's "stable"; nullopt means any channel is accepted.
struct ParseCase {
  const char* name;
  std::function<void(json::Value&)> edit;
  std::string error;  // empty: accepted
  std::optional<std::string> expected_channel = "stable";
};

// Stateless fixture; each row is self-contained through its edit function.
class ParseFileList : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseFileList, Case) {
  const auto& c = GetParam();
  json::Value list = good_list();
  // Each run edits its own copy, so no row's edit leaks into another.
  c.edit(list);
  // Parsed for linux with loopback http refused, so windows-only entries are judged but never
  // kept, and a plain-http base_url fails.
  auto result = parse_file_list(json::dump_compact(list), "linux", c.expected_channel, LoopbackHttp::Refused);
  if (c.error.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error().text();
  } else {
    ASSERT_FALSE(result.has_value());
    // Document faults read "the file list can't be read: …" and rule faults "the file list was
    // refused: …", as the rows below show.
    EXPECT_EQ(result.error().text(), c.error);
  }
}

// Appends one entry to the list's files array.
void add(json::Value& list, json::Value entry) {
  list["files"].push_back(std::move(entry));
}

// A 100-character path, used to show that a path quoted in an error is cut to its first 80
// characters.
const std::string kLong100(100, 'x');

// Worked limits in these rows: version up to 64 characters, and a foreign channel quoted cut to 32
// (40 'c' become 32). One size may reach 68719476736 (64 GiB) but not one byte more, and the total
// may reach eight such files. Launch args allow at most 32 of at most 256 characters each, with no
// tab or C1 control. Entry faults name the entry's path, and duplicate and file/folder clashes
// compare lowercased paths.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFileList,
    testing::Values(
        ParseCase{"good", [](json::Value&) {}, ""},
        ParseCase{"only_required_keys",
                  [](json::Value& l) {
                    // Removing these six keys leaves version, base_url and files, which are
                    // therefore the only required fields; without launch no start file is checked.
                    for (const char* k : {"format", "channel", "required", "created_at", "launch", "notes"}) l.erase(k);
                  },
                  ""},
        ParseCase{"missing_version", [](json::Value& l) { l.erase("version"); },
                  "the file list can't be read: missing field `version` in struct RawManifest"},
        ParseCase{"missing_files", [](json::Value& l) { l.erase("files"); },
                  "the file list can't be read: missing field `files` in struct RawManifest"},
        ParseCase{"entry_without_size", [](json::Value& l) { l["files"][0].erase("size"); },
                  "the file list can't be read: missing field `size` in struct RawFile in struct RawManifest"},
        ParseCase{"negative_format", [](json::Value& l) { l["format"] = -1; },
                  "the file list can't be read: invalid value: integer `-1`, expected u32 for field `format` in "
                  "struct RawManifest"},
        ParseCase{"format_2", [](json::Value& l) { l["format"] = 2; },
                  "the file list was refused: format 2 is newer than this launcher understands; update the launcher"},
        ParseCase{"version_with_space", [](json::Value& l) { l["version"] = "1.0 beta"; },
                  "the file list was refused: odd version"},
        ParseCase{"version_65", [](json::Value& l) { l["version"] = std::string(65, '1'); },
                  "the file list was refused: odd version"},
        ParseCase{"version_64", [](json::Value& l) { l["version"] = std::string(64, '1'); }, ""},
        ParseCase{"other_channel", [](json::Value& l) { l["channel"] = "beta"; },
                  "the file list was refused: it is for channel beta, not stable"},
        ParseCase{"other_channel_any_expected", [](json::Value& l) { l["channel"] = "beta"; }, "", std::nullopt},
        ParseCase{"empty_channel", [](json::Value& l) { l["channel"] = ""; }, ""},
        ParseCase{"null_channel", [](json::Value& l) { l["channel"] = nullptr; },
                  "the file list can't be read: invalid type: null, expected a string for field `channel` in "
                  "struct RawManifest"},
        ParseCase{"null_required", [](json::Value& l) { l["required"] = nullptr; },
                  "the file list can't be read: invalid type: null, expected a boolean for field `required` in "
                  "struct RawManifest"},
        ParseCase{"null_exec", [](json::Value& l) { l["files"][0]["exec"] = nullptr; },
                  "the file list can't be read: invalid type: null, expected a boolean for field `exec` in "
                  "struct RawFile in struct RawManifest"},
        ParseCase{"null_where_text_or_null",
                  [](json::Value& l) {
                    // Null is accepted where a field holds text or nothing, unlike channel,
                    // required and exec, whose null rows above are unreadable.
                    l["files"][3]["src"] = nullptr;
                    l["launch"]["windows"] = nullptr;
                  },
                  ""},
        ParseCase{"long_channel_cut", [](json::Value& l) { l["channel"] = std::string(40, 'c'); },
                  "the file list was refused: it is for channel " + std::string(32, 'c') + ", not stable"},
        ParseCase{"http_loopback", [](json::Value& l) { l["base_url"] = "http://127.0.0.1:8080/game"; },
                  "the file list was refused: base_url: plain http is refused; only https"},
        ParseCase{"query", [](json::Value& l) { l["base_url"] = "https://cdn.example.com/game?x=1"; },
                  "the file list was refused: base_url: has a query or fragment"},
        ParseCase{"fragment", [](json::Value& l) { l["base_url"] = "https://cdn.example.com/game#x"; },
                  "the file list was refused: base_url: has a query or fragment"},
        ParseCase{"unknown_os", [](json::Value& l) { l["files"][1]["os"] = "Windows"; },
                  "the file list was refused: Game.exe: unknown os"},
        ParseCase{"long_path_cut", [](json::Value& l) { add(l, {{"path", kLong100}, {"size", 1}, {"os", "dos"}}); },
                  "the file list was refused: " + std::string(80, 'x') + ": unknown os"},
        ParseCase{"bad_path", [](json::Value& l) { l["files"][0]["path"] = "./game"; },
                  "the file list was refused: path ./game: has . or .."},
        ParseCase{"bad_path_other_os", [](json::Value& l) { l["files"][1]["path"] = "C:/game.exe"; },
                  "the file list was refused: path C:/game.exe: has a colon (drive letter or stream)"},
        ParseCase{"bad_src", [](json::Value& l) { l["files"][3]["src"] = "/pak/maps.pak"; },
                  "the file list was refused: src of data/maps.pak: absolute"},
        ParseCase{"size_64_gib", [](json::Value& l) { l["files"][0]["size"] = 68719476736ULL; }, ""},
        ParseCase{"size_too_large", [](json::Value& l) { l["files"][0]["size"] = 68719476737ULL; },
                  "the file list was refused: bin/game: size 68719476737"},
        ParseCase{"bad_md5", [](json::Value& l) { l["files"][0]["md5"] = "abc"; },
                  "the file list was refused: bin/game: md5 isn't 32 hex characters"},
        ParseCase{"md5_checked_before_missing", [](json::Value& l) { l["files"][0]["md5"] = std::string(32, 'g'); },
                  "the file list was refused: bin/game: md5 isn't 32 hex characters"},
        ParseCase{"no_checksum", [](json::Value& l) { l["files"][0]["md5"] = ""; },
                  "the file list was refused: bin/game: no checksum"},
        ParseCase{"null_checksums", [](json::Value& l) { l["files"][0]["md5"] = nullptr; },
                  "the file list was refused: bin/game: no checksum"},
        ParseCase{"bad_sha256", [](json::Value& l) { l["files"][3]["sha256"] = kSha + "0"; },
                  "the file list was refused: data/maps.pak: sha256 isn't 64 hex characters"},
        ParseCase{"listed_twice_case",
                  [](json::Value& l) {
                    // Entry 3 becomes Data/Maps.pak and a lowercase copy is added; the clash is
                    // found ignoring case and reported with the later entry's spelling.
                    l["files"][3]["path"] = "Data/Maps.pak";
                    add(l, file_entry("data/maps.pak"));
                  },
                  "the file list was refused: data/maps.pak: listed twice"},
        ParseCase{"listed_twice_full_unicode_lowercase",
                  [](json::Value& l) {
                    add(l, file_entry("\u0130.pak"));  // İ lowers to i + combining dot above
                    // The same text after full lowercasing as the entry above, so the later
                    // spelling is reported as listed twice.
                    add(l, file_entry("i\u0307.pak"));
                  },
                  "the file list was refused: i\u0307.pak: listed twice"},
        ParseCase{"listed_twice_for_other_os_only",
                  [](json::Value& l) {
                    // A case-insensitive repeat of Game.exe, but both entries are windows-only, so
                    // the linux parse doesn't report them as listed twice.
                    add(l, {{"path", "game.exe"}, {"size", 1}, {"md5", kMd5}, {"os", "windows"}});
                  },
                  ""},
        ParseCase{"total_512_gib",
                  [](json::Value& l) {
                    // Replaces every entry: 8 × 68719476736 = 549755813888 bytes, exactly the
                    // accepted total. launch is erased because its start file bin/game is no
                    // longer listed.
                    l["files"] = json::Value::array();
                    for (int i = 0; i < 8; ++i) add(l, file_entry("f" + std::to_string(i), 68719476736ULL));
                    l.erase("launch");
                  },
                  ""},
        ParseCase{"total_too_large",
                  [](json::Value& l) {
                    // Same eight files plus one byte makes 549755813889, one over the total limit;
                    // launch is erased for the same reason as above.
                    l["files"] = json::Value::array();
                    for (int i = 0; i < 8; ++i) add(l, file_entry("f" + std::to_string(i), 68719476736ULL));
                    add(l, file_entry("one_more", 1));
                    l.erase("launch");
                  },
                  "the file list was refused: total size too large"},
        ParseCase{"file_and_folder", [](json::Value& l) { add(l, file_entry("bin/game/x.pak")); },
                  "the file list was refused: bin/game is both a file and a folder"},
        ParseCase{"file_and_folder_case",
                  [](json::Value& l) {
                    // DATA as a file and data/x.pak under a data folder clash once case is
                    // ignored; the message names the path as "data".
                    add(l, file_entry("DATA"));
                    add(l, file_entry("data/x.pak"));
                  },
                  "the file list was refused: data is both a file and a folder"},
        ParseCase{"start_file_case_differs", [](json::Value& l) { l["launch"]["linux"] = "bin/Game"; },
                  "the file list was refused: launch: the start file isn't in the file list"},
        ParseCase{"start_file_other_os_entry", [](json::Value& l) { l["launch"]["linux"] = "Game.exe"; },
                  "the file list was refused: launch: the start file isn't in the file list"},
        ParseCase{"start_file_bad_path", [](json::Value& l) { l["launch"]["linux"] = "/bin/sh"; },
                  "the file list was refused: launch: absolute"},
        ParseCase{"start_file_empty", [](json::Value& l) { l["launch"]["linux"] = ""; }, ""},
        ParseCase{"args_32_of_256",
                  [](json::Value& l) { l["launch"]["args"] = std::vector<std::string>(32, std::string(256, 'a')); },
                  ""},
        ParseCase{"args_33", [](json::Value& l) { l["launch"]["args"] = std::vector<std::string>(33, "a"); },
                  "the file list was refused: launch: odd arguments"},
        ParseCase{"arg_257", [](json::Value& l) { l["launch"]["args"] = {std::string(257, 'a')}; },
                  "the file list was refused: launch: odd arguments"},
        ParseCase{"arg_tab", [](json::Value& l) { l["launch"]["args"] = {"a\tb"}; },
                  "the file list was refused: launch: odd arguments"},
        ParseCase{"arg_c1", [](json::Value& l) { l["launch"]["args"] = {"a\u009bb"}; },
                  "the file list was refused: launch: odd arguments"},
        ParseCase{"launch_null", [](json::Value& l) { l["launch"] = nullptr; },
                  "the file list can't be read: invalid type: null, expected struct RawLaunch in struct RawManifest"}),
    [](const auto& info) { return info.param.name; });

// The entries are judged as the text is read, but which fault a list is refused for doesn't
// depend on where in the text each fault stands: a fault of the document (anywhere) comes before
// any rule, a rule of the list's top before those of its entries, and the first entry's before a
// later one's.
TEST(ParseFileList, AFaultIsReportedAsIfTheWholeListHadBeenReadFirst) {
  // Entries are written as raw JSON text rather than json::Value so that rows can hold cut text,
  // repeated keys and values of the wrong type.
  const std::string good = R"({"path":"a","size":1,"md5":")" + kMd5 + R"("})";
  const std::string bad_path = R"({"path":"/a","size":1,"md5":")" + kMd5 + R"("})";
  const std::string bad_md5 = R"({"path":"b","size":1,"md5":"x"})";
  const std::string no_size = R"({"path":"c","md5":")" + kMd5 + R"("})";
  const std::string base = R"("base_url":"https://cdn.example.com/g")";
  // The rows show the order of faults: a read fault anywhere (cut text, repeated key, later
  // unreadable entry) beats an earlier refused entry. An unreadable top-level field beats an
  // unreadable entry that comes before it. A refused top-level rule beats a refused entry, and
  // among entries the first refused one wins.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"refused_entry_then_cut_text", "{" + base + R"(,"version":"1","files":[)" + bad_path + "," + good,
       "the file list can't be read: parse error at line 1, column 190: syntax error"},
      {"refused_entry_then_repeated_key", "{" + base + R"(,"version":"1","files":[)" + bad_path + "]," + base + "}",
       "the file list can't be read: duplicate field `base_url`"},
      {"refused_entry_then_unreadable_entry",
       "{" + base + R"(,"version":"1","files":[)" + bad_path + "," + no_size + "]}",
       "the file list can't be read: missing field `size` in struct RawFile in struct RawManifest"},
      {"unreadable_entry_before_unreadable_top", R"({"files":[)" + no_size + R"(],"version":5,)" + base + "}",
       "the file list can't be read: invalid type: integer `5`, expected a string for field `version` in struct "
       "RawManifest"},
      {"refused_entry_before_refused_top", R"({"files":[)" + bad_path + R"(],"version":"1 0",)" + base + "}",
       "the file list was refused: odd version"},
      {"first_refused_entry_wins",
       "{" + base + R"(,"version":"1","files":[)" + good + "," + bad_md5 + "," + bad_path + "]}",
       "the file list was refused: b: md5 isn't 32 hex characters"},
      {"files_not_a_list", "{" + base + R"(,"version":"1","files":{"a":1}})",
       "the file list can't be read: invalid type: map, expected a sequence in struct RawManifest"},
      {"entry_not_a_record", "{" + base + R"(,"version":"1","files":[)" + good + ",7]}",
       "the file list can't be read: invalid type: integer `7`, expected struct RawFile in struct RawManifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No expected channel, so the channel rule can't be the fault reported.
    auto result = parse_file_list(c.text, "linux", std::nullopt, LoopbackHttp::Refused);
    ASSERT_FALSE(result.has_value());
    // Only the expected prefix is compared, so any detail the parser appends after it is ignored;
    // the full text is printed on failure.
    EXPECT_EQ(result.error().text().substr(0, c.error.size()), c.error) << result.error().text();
  }
}

// Checks the values kept for linux from good_list, then shows the same list refused for windows.
TEST(ParseFileList, KeepsWhatTheListSaysForThisSystem) {
  auto result = parse_file_list(json::dump_compact(good_list()), "linux", "stable", LoopbackHttp::Refused);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const Manifest& m = *result;
  EXPECT_EQ(m.version, "1.0.15+build_7");
  EXPECT_EQ(m.channel, "stable");
  // base_url gains a trailing slash.
  EXPECT_EQ(m.base_url, "https://cdn.example.com/game/");
  EXPECT_EQ(m.start_file, "bin/game");
  EXPECT_EQ(m.launch_args, std::vector<std::string>{"-fullscreen"});
  // The number 5 and the empty string are dropped and "  b  " is trimmed, leaving two notes.
  EXPECT_EQ(m.notes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.created_at, 1700000000);
  EXPECT_TRUE(m.required);
  // The windows entries are judged but left out; "data" for windows doesn't clash with data/.
  ASSERT_EQ(m.files.size(), 2u);
  // The uppercase md5 in good_list is kept in lowercase, and the absent sha256 is an empty string.
  EXPECT_EQ(m.files[0], (ManifestFile{.path = "bin/game", .md5 = kMd5, .sha256 = "", .size = 3, .exec = true}));
  // An entry with os null is kept for linux and keeps its own src.
  EXPECT_EQ(m.files[1],
            (ManifestFile{.path = "data/maps.pak", .md5 = "", .sha256 = kSha, .size = 10, .src = "pak/maps.pak"}));
  // Only the kept entries count: 3 + 10 = 13; the windows entries' sizes aren't added.
  EXPECT_EQ(m.total_size, 13u);

  // For windows, the "data" file and data/maps.pak are both kept, so the file/folder rule refuses
  // the list.
  auto windows = parse_file_list(json::dump_compact(good_list()), "windows", std::nullopt, LoopbackHttp::Refused);
  ASSERT_FALSE(windows.has_value());
  EXPECT_EQ(windows.error().text(), "the file list was refused: data is both a file and a folder");
}

TEST(ParseFileList, TakesAtMost40TextNotes) {
  json::Value list = good_list();
  list["notes"] = json::Value::array();
  for (int i = 0; i < 50; ++i) {
    list["notes"].push_back(i);  // not text: skipped and not counted
    // Builds 100 notes alternating a number and text, giving text notes n0 to n49.
    list["notes"].push_back("n" + std::to_string(i));
  }
  // Index 1 holds "n0", which becomes whitespace only.
  list["notes"][1] = " \t ";  // empty after cleaning: dropped, but counted
  auto result = parse_file_list(json::dump_compact(list), "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_TRUE(result.has_value());
  // The first 40 text notes are n0 to n39; n0 is blank and dropped but still counted, so 39
  // remain, running from n1 to n39.
  ASSERT_EQ(result->notes.size(), 39u);
  EXPECT_EQ(result->notes.front(), "n1");
  EXPECT_EQ(result->notes.back(), "n39");
}

TEST(ParseFileList, RefusesOddDocuments) {
  const std::string base = json::dump_compact(good_list());
  // Empty text, null, an array, trailing characters, a NUL byte followed by junk, three extra
  // bytes before the JSON, and a repeated key must all be Unreadable rather than refused by a
  // rule.
  for (const std::string& text :
       {std::string(""), std::string("null"), std::string("[]"), base + "x", base + std::string(1, '\0') + "junk",
        "\xEF\xBB\xBF" + base, std::string(R"({"version":"1","version":"2","base_url":"https://a/","files":[]})")}) {
    SCOPED_TRACE(text.substr(0, 40));
    auto result = parse_file_list(text, "linux", std::nullopt, LoopbackHttp::Refused);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, FileListError::Kind::Unreadable);
  }
  // Trailing whitespace after the document is accepted, unlike trailing characters.
  EXPECT_TRUE(parse_file_list(base + " \n", "linux", std::nullopt, LoopbackHttp::Refused).has_value());
}

TEST(ParseFileList, CountsFilesOfEverySystem) {
  std::string files;
  // Each entry has no os, so it counts for every system; the entries also repeat one path and
  // carry no checksum.
  for (int i = 0; i < 200'001; ++i) files += R"({"path":"a","size":0},)";
  // Drops the comma after the last entry.
  files.pop_back();
  const std::string list = R"({"version":"1","base_url":"https://cdn.example.com/","files":[)" + files + "]}";
  auto result = parse_file_list(list, "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_FALSE(result.has_value());
  // The refusal is the entry count, not the repeated path or missing checksum, so the count rule
  // is reported before those entry rules.
  EXPECT_EQ(result.error().text(), "the file list was refused: 200001 files");
}

TEST(ParseFileList, AllowsLoopbackHttpOnlyWhenAsked) {
  json::Value list = good_list();
  list["base_url"] = "http://127.0.0.1:8080/game";
  auto result = parse_file_list(json::dump_compact(list), "linux", std::nullopt, LoopbackHttp::Allowed);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->base_url, "http://127.0.0.1:8080/game/");
}

// ---- signatures ----------------------------------------------------------------------------

class Signature : public testing::Test {
 protected:
  // Fresh key pairs per test; the trust lists first then second, so their key indexes are 0 and 1.
  test::TestSigner first = test::TestSigner::generate();
  test::TestSigner second = test::TestSigner::generate();
  SigningTrust trust{.trusted_keys = {first.public_key(), second.public_key()}};
  // Signatures are made over these exact bytes, so any byte change, even reformatting, breaks
  // them.
  std::string list = json::dump_compact(good_list());
};

TEST_F(Signature, SecondKeyVerifiesWithItsIndex) {
  // sign_base64 gives the base64 text that check_file_list_signature decodes and checks against
  // each trusted key.
  auto check = check_file_list_signature(list, second.sign_base64(list), trust);
  ASSERT_TRUE(check.has_value()) << check.error().text();
  // The reported index is the position in trusted_keys of the key that verified.
  EXPECT_EQ(check->text(), "Verified(1)");
  // A trailing CRLF after the base64 is tolerated; load_file_list checks the signature and then
  // parses for linux and channel stable.
  auto loaded = load_file_list(list, first.sign_base64(list) + "\r\n", trust, "linux", "stable", LoopbackHttp::Refused);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(loaded->signature.text(), "Verified(0)");
  EXPECT_EQ(loaded->manifest.version, "1.0.15+build_7");
}

TEST_F(Signature, RefusedDocuments) {
  const std::string good = second.sign_base64(list);
  std::string unpadded = good;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  // The last character before "==" carries 4 unused bits; setting one is a second spelling.
  std::string noncanonical = good;
  // Raising that character by one alters only the unused bits, so the decoded signature stays the
  // same while the text differs.
  noncanonical[noncanonical.size() - 3] = static_cast<char>(noncanonical[noncanonical.size() - 3] + 1);
  std::string tampered = list;
  // Flips the lowest bit of the middle byte, so the signed bytes no longer match.
  tampered[tampered.size() / 2] ^= 1;
  // The same JSON value in different text; its refusal shows the signature covers the bytes, not
  // the parsed value.
  std::string reindented = json::dump_pretty(good_list());
  const test::TestSigner stranger = test::TestSigner::generate();

  // Rows require standard base64 with padding and canonical unused bits, exactly 64 decoded bytes,
  // and text that isn't blank, where a non-breaking space counts as blank.
  struct Case {
    const char* name;
    std::string list;
    std::string signature;
    const char* detail;
  } cases[] = {
      {"not_utf8", list, "\xff\xfe", "not text"},
      {"empty", list, "", "empty"},
      {"blank", list, " \n\t\u00a0", "empty"},
      {"unpadded", list, unpadded, "not base64"},
      {"space_inside", list, good.substr(0, 10) + " " + good.substr(10), "not base64"},
      {"url_alphabet", list, "-_" + good.substr(2), "not base64"},
      {"noncanonical_bits", list, noncanonical, "not base64"},
      {"63_bytes", list, test::base64(std::string(63, 'x')), "63 bytes instead of 64"},
      {"65_bytes", list, test::base64(std::string(65, 'x')), "65 bytes instead of 64"},
      {"tampered_list", tampered, good, "it doesn't match this launcher's key"},
      {"reindented_list", reindented, good, "it doesn't match this launcher's key"},
      {"other_key", list, stranger.sign_base64(list), "it doesn't match this launcher's key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row uses a valid list or a valid signature spelling, so each refusal must come from
    // the signature check alone.
    auto loaded = load_file_list(c.list, c.signature, trust, "linux", std::nullopt, LoopbackHttp::Refused);
    ASSERT_FALSE(loaded.has_value());
    // FileListError equality covers both the kind and the detail text.
    EXPECT_EQ(loaded.error(), (FileListError{FileListError::Kind::BadSignature, c.detail}));
    EXPECT_EQ(loaded.error().text(), std::string("the file list's signature is wrong: ") + c.detail);
  }
}

TEST_F(Signature, InvalidKeyIsSkipped) {
  // A key whose bytes are all 0xff sits in slot 0.
  Ed25519PublicKey not_a_point{};
  not_a_point.fill(0xff);
  SigningTrust odd{.trusted_keys = {not_a_point, second.public_key()}};
  auto check = check_file_list_signature(list, second.sign_base64(list), odd);
  // Verification still succeeds through slot 1, so an unusable key doesn't stop the search and the
  // index still counts it.
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->key_index, 1u);
}

TEST_F(Signature, BadSignatureIsNeverParsed) {
  // A list that would be unreadable is refused for its signature: its contents never count.
  auto loaded =
      load_file_list("not json", first.sign_base64("other"), trust, "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind, FileListError::Kind::BadSignature);
}

TEST_F(Signature, SizeLimitComesFirst) {
  // Text of exactly kMaxFileListBytes passes the size check and reaches the signature check, which
  // the empty signature fails.
  std::string at_limit(kMaxFileListBytes, ' ');
  auto judged = load_file_list(at_limit, "", trust, "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error().kind, FileListError::Kind::BadSignature);
  // One byte over the limit is refused for size before its signature is looked at.
  at_limit.push_back(' ');
  auto refused = load_file_list(at_limit, "", trust, "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "the file list was refused: too large");
}

TEST_F(Signature, BuildWithoutKeys) {
  // No keys and not a development build: every list is refused, whatever its signature.
  auto refused = load_file_list(list, "", SigningTrust{}, "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "this launcher was built without a signing key and can't check the file list");

  // A development build without keys skips the check, reports SkippedDevBuild and must write the
  // warning found in the log tail below.
  auto dev = load_file_list(list, "", SigningTrust{.dev_build = true}, "linux", std::nullopt, LoopbackHttp::Refused);
  ASSERT_TRUE(dev.has_value()) << dev.error().text();
  EXPECT_EQ(dev->signature.text(), "SkippedDevBuild");
  EXPECT_NE(read_log_tail(4096).find("WARN MANIFEST SIGNATURE NOT CHECKED (dev build without a key)"),
            std::string::npos);
  // Keys present: the development switch changes nothing.
  EXPECT_FALSE(load_file_list(list, "", SigningTrust{.trusted_keys = trust.trusted_keys, .dev_build = true}, "linux",
                              std::nullopt, LoopbackHttp::Refused)
                   .has_value());
}

TEST(BuiltInTrust, AcceptsListsSignedByTheSecondBuildKey) {
  const SigningTrust trust =
      signing_trust(make_launcher_env([](const char*) { return std::optional<std::string>(); }, {}));
  EXPECT_FALSE(trust.dev_build);
  // A build without test keys has nothing to verify against, so the test is skipped rather than
  // failed.
  if (trust.trusted_keys.empty()) GTEST_SKIP() << "built without test keys";
  ASSERT_EQ(trust.trusted_keys.size(), 2u);
  const std::string list = json::dump_compact(good_list());
  // built_in(2) signs with the second built-in key, which must sit at trust index 1.
  auto check = check_file_list_signature(list, test::TestSigner::built_in(2).sign_base64(list), trust);
  ASSERT_TRUE(check.has_value()) << check.error().text();
  // Compares the whole SignatureCheck, so both kind and key index must match.
  EXPECT_EQ(*check, (SignatureCheck{.kind = SignatureCheck::Kind::Verified, .key_index = 1}));
}

}  // namespace manifest_test
}  // namespace vantor
