#include "core/files/install_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/hex.h"
#include "base/log.h"
#include "core/files/signed.h"
#include "support/temp_dir.h"

namespace vantor {
namespace install_state_test {

const std::string kWarn = "the install state is unreadable (";

// A log line written after `mark` that contains `text`.
bool logged_since(const std::string& mark, const std::string& text) {
  std::string tail = read_log_tail(1 << 16);
  auto at = tail.rfind(mark);
  return tail.find(text, at == std::string::npos ? 0 : at) != std::string::npos;
}

InstallState sample_state() {
  InstallState s;
  s.format = 7;
  s.status = InstallStatus::Updating;
  s.channel = "stable";
  s.version = "1.0.14";
  s.target_version = "1.0.15";
  s.files["bin/game"] = {.size = 3, .mtime = {1700000000, 123456789}, .md5 = "aa", .sha256 = "bb"};
  s.files["data/é.pak"] = {.size = 0, .mtime = {-5, 0}, .md5 = "", .sha256 = ""};
  s.parts = {"a/b", "z"};
  s.last_full_check = 1700000100;
  s.installed_at = 1600000000;
  s.launch = "bin/game";
  s.launch_args = {"-x", "quote\"d"};
  s.total_size = 1234;
  s.notes = {"line one", "line two"};
  return s;
}

TEST(InstallState, RoundTripWritesFormatOneCompactInOrder) {
  test::TempDir dir;
  const InstallState state = sample_state();
  ASSERT_TRUE(save_install_state(state, dir.path()).has_value());
  const std::string text = test::read_file(dir.path() / ".vantor" / "install.json");
  EXPECT_EQ(text, R"({"format":1,"status":"updating","channel":"stable","version":"1.0.14","target_version":"1.0.15",)"
                  R"("files":{"bin/game":{"size":3,"mtime":[1700000000,123456789],"md5":"aa","sha256":"bb"},)"
                  R"("data/é.pak":{"size":0,"mtime":[-5,0],"md5":"","sha256":""}},"parts":["a/b","z"],)"
                  R"("last_full_check":1700000100,"installed_at":1600000000,"launch":"bin/game",)"
                  R"("launch_args":["-x","quote\"d"],"total_size":1234,"notes":["line one","line two"]})");

  InstallState expected = state;
  expected.format = 1;
  EXPECT_EQ(load_install_state(dir.path()), expected);
}

// What a check found others can change is written only while it stands, after the other keys, with
// what the player can do about it; what was set aside stays known.
TEST(InstallState, AFindingOfFilesOthersCanChangeIsKeptUntilCleared) {
  test::TempDir dir;
  InstallState state = sample_state();
  state.open_to_others = {.kind = OpenFinding::Kind::TheirFolder,
                          .text = "The folder data/small belongs to bob.",
                          .place = "data/small",
                          .owner = "bob",
                          .can_set_aside = true};
  state.set_aside = {"data/old (bob's, set aside by Vantor)"};
  // What a run set aside and hasn't told yet; a place outside the folder of what was set aside, or a
  // path no list could hold, isn't one.
  const SetAsideToTell told{.from = "docs/README.TXT",
                            .to = ".vantor/set-aside/README.TXT (rook's, set aside by Vantor)"};
  state.set_aside_to_tell = {told,
                             {.from = "notes.txt", .to = ".vantor/set-aside/../../notes.txt"},
                             {.from = "../notes.txt", .to = ".vantor/set-aside/notes.txt"}};
  // Left in a folder the game moved out of, where it still stands; a path of another shape isn't one.
  const std::filesystem::path left = dir.path() / "old" / ".vantor/set-aside/maps (bob's, set aside by Vantor)";
  test::write_file(left / "a.pak", "bob's");
  state.set_aside_elsewhere = {left.string(), "relative/.vantor/set-aside/x", (dir.path() / "old/maps").string()};
  ASSERT_TRUE(save_install_state(state, dir.path()).has_value());
  const std::string text = test::read_file(dir.path() / ".vantor" / "install.json");
  EXPECT_TRUE(text.ends_with(
      R"("notes":["line one","line two"],"open_to_others":"The folder data/small belongs to )"
      R"(bob.","open_to_others_kind":"their_folder","open_to_others_place":"data/small",)"
      R"("open_to_others_owner":"bob","open_to_others_can_set_aside":true,)"
      R"x("set_aside":["data/old (bob's, set aside by Vantor)"],"set_aside_to_tell":[)x"
      R"x({"from":"docs/README.TXT","to":".vantor/set-aside/README.TXT (rook's, set aside by )x"
      R"x(Vantor)"},{"from":"notes.txt","to":".vantor/set-aside/../../notes.txt"},)x"
      R"x({"from":"../notes.txt","to":".vantor/set-aside/notes.txt"}],"set_aside_elsewhere":[")x" +
      left.string() + R"(","relative/.vantor/set-aside/x",")" + (dir.path() / "old/maps").string() + "\"]}"))
      << text;
  EXPECT_EQ(load_install_state(dir.path()).open_to_others, state.open_to_others);
  EXPECT_EQ(load_install_state(dir.path()).set_aside, state.set_aside);
  EXPECT_EQ(load_install_state(dir.path()).set_aside_to_tell, std::vector<SetAsideToTell>{told});
  EXPECT_EQ(load_install_state(dir.path()).set_aside_elsewhere, std::vector<std::string>{left.string()});
  state.open_to_others = {};
  state.set_aside.clear();
  state.set_aside_to_tell.clear();
  state.set_aside_elsewhere.clear();
  ASSERT_TRUE(save_install_state(state, dir.path()).has_value());
  EXPECT_EQ(test::read_file(dir.path() / ".vantor" / "install.json").find("open_to_others"), std::string::npos);
  EXPECT_EQ(test::read_file(dir.path() / ".vantor" / "install.json").find("set_aside"), std::string::npos);

  // An earlier launcher kept the sentence alone: it stands, and a check is its way out.
  std::string earlier = text.substr(0, text.find(",\"open_to_others_kind\"")) + "}";
  test::write_file(dir.path() / ".vantor" / "install.json", earlier);
  EXPECT_EQ(load_install_state(dir.path()).open_to_others,
            (OpenFinding{.kind = OpenFinding::Kind::OwnFolder, .text = "The folder data/small belongs to bob."}));
}

// The records are the launcher's own: never written through a link at `.vantor`, which would
// put them (and the trust they carry) wherever it leads.
TEST(InstallState, RecordsAreNeverWrittenThroughALink) {
  test::TempDir dir;
  test::TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), dir.path() / ".vantor");
  EXPECT_EQ(save_install_state(sample_state(), dir.path()).error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(write_install_state("{}", dir.path()).error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_FALSE(write_kept_file_list(dir.path(), "list", "signature").has_value());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(InstallState, MissingFileIsNothingInstalledSilently) {
  test::TempDir dir;
  const std::string mark = "mark-missing-" + dir.path().filename().string();
  log_info(mark);
  EXPECT_EQ(load_install_state(dir.path()), InstallState{});
  EXPECT_FALSE(logged_since(mark, kWarn));
  // The first save makes the folder.
  ASSERT_TRUE(save_install_state(InstallState{}, dir.path()).has_value());
  EXPECT_EQ(test::read_file(install_state_path(dir.path())),
            R"({"format":1,"status":"none","channel":"","version":"","target_version":"","files":{},"parts":[],)"
            R"("last_full_check":0,"installed_at":0,"launch":null,"launch_args":[],"total_size":0,"notes":[]})");
}

struct LoadCase {
  const char* name;
  std::string text;
  bool refused;
};

TEST(InstallState, RefusesTheWholeFileOnAnyFault) {
  const LoadCase cases[] = {
      {"empty_file", "", true},
      {"null", "null", true},
      {"array", "[]", true},
      {"trailing_text", "{} x", true},
      {"duplicate_key", R"({"version":"1","version":"2"})", true},
      {"status_capital", R"({"status":"Ready","version":"1.2"})", true},
      {"status_number", R"({"status":1})", true},
      {"negative_size", R"({"files":{"a":{"size":-1,"mtime":[0,0],"md5":"","sha256":""}}})", true},
      {"entry_without_mtime", R"({"version":"1.2","files":{"a":{"size":1,"md5":"","sha256":""}}})", true},
      {"mtime_three_numbers", R"({"files":{"a":{"size":1,"mtime":[0,0,0],"md5":"","sha256":""}}})", true},
      {"nanos_negative", R"({"files":{"a":{"size":1,"mtime":[0,-1],"md5":"","sha256":""}}})", true},
      {"md5_null", R"({"files":{"a":{"size":1,"mtime":[0,0],"md5":null,"sha256":""}}})", true},
      {"entry_twice",
       R"({"files":{"a":{"size":1,"mtime":[0,0],"md5":"","sha256":""},"b":{"size":1,"mtime":[0,0],)"
       R"("md5":"","sha256":""},"a":{"size":2,"mtime":[0,0],"md5":"","sha256":""}}})",
       true},
      {"entry_a_number", R"({"files":{"a":1}})", true},
      {"files_a_list", R"({"files":[]})", true},
      {"fraction", R"({"total_size":1.5})", true},
      {"nul_then_junk", std::string(R"({"status":"ready","version":"1"})") + '\0' + "junk", true},
      {"byte_order_mark", "\xEF\xBB\xBF{\"status\":\"ready\",\"version\":\"1\"}", true},
      {"version_null", R"({"status":"ready","version":null})", true},
      {"channel_null", R"({"status":"ready","version":"1","channel":null})", true},
      {"launch_null", R"({"status":"ready","version":"1","launch":null})", false},
      // A version is shown and compared on every frame: only what the file list's rule allows.
      {"version_of_1000_characters", R"({"status":"ready","version":")" + std::string(1000, '9') + R"("})", true},
      {"version_of_65_characters", R"({"status":"ready","version":")" + std::string(65, '1') + R"("})", true},
      {"version_with_a_space", R"({"status":"ready","version":"1.0 beta"})", true},
      {"target_version_of_1000_characters",
       R"({"status":"updating","target_version":")" + std::string(1000, '9') + R"("})", true},
      {"version_of_64_characters", R"({"status":"ready","version":")" + std::string(64, '1') + R"("})", false},
      {"version_empty", R"({"status":"none","version":"","target_version":""})", false},
      {"empty_object", "{}", false},
      {"unknown_keys", R"({"later":{"x":1},"status":"ready"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::write_file(install_state_path(dir.path()), c.text);
    const std::string mark = std::string("mark-") + c.name + dir.path().filename().string();
    log_info(mark);
    InstallState loaded = load_install_state(dir.path());
    EXPECT_EQ(logged_since(mark, kWarn), c.refused);
    if (c.refused) {
      EXPECT_EQ(loaded, InstallState{});
      EXPECT_TRUE(logged_since(mark, "); starting from nothing"));
      EXPECT_EQ(test::read_file(install_state_path(dir.path())), c.text) << "the file stays as it was";
    }
  }
}

TEST(InstallState, AFileTooLargeToBeARecordIsNotReadIntoMemory) {
  test::TempDir dir;
  test::write_file(install_state_path(dir.path()), R"({"status":"ready","version":"1.2"})");
  // Sparse: no disk space is used, but reading it whole would take 256 MiB of memory.
  std::filesystem::resize_file(install_state_path(dir.path()), kMaxInstallStateBytes + 1);
  const std::string mark = "mark-too-large-" + dir.path().filename().string();
  log_info(mark);
  EXPECT_EQ(load_install_state(dir.path()), InstallState{});
  EXPECT_TRUE(logged_since(mark, kWarn + "it is larger than 268435456 bytes); starting from nothing"));
}

// The records' entries are read one by one as the text goes by (a tree of a hundred thousand would
// take several times their memory); the faults are named as a reader of the whole text names them.
TEST(InstallState, NamesTheFaultOfAnEntryAsAWholeTextReaderDoes) {
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"entry_without_mtime", R"({"files":{"a":{"size":1,"md5":"","sha256":""}}})",
       "missing field `mtime` in struct Installed in struct InstallState"},
      {"entry_twice", R"({"files":{"a":{"size":1,"mtime":[0,0],"md5":"","sha256":""},"a":1}})", "duplicate field `a`"},
      {"an_earlier_field_first", R"({"status":"Ready","files":{"a":1}})",
       "unknown variant `Ready`, expected one of `none`, `ready`, `updating` in struct InstallState"},
      {"an_entry_after_a_refused_one_twice", R"({"files":{"a":1,"b":{},"b":{}}})", "duplicate field `b`"},
      {"the_text_first", R"({"files":{"a":1}} x)", "trailing characters at byte 19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_install_state(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(InstallState, ReadsPartialRecordsWithDefaults) {
  auto state = parse_install_state(R"({"status":"ready","version":"1.2","format":7})");
  ASSERT_TRUE(state.has_value()) << state.error();
  InstallState expected{.format = 7, .status = InstallStatus::Ready, .version = "1.2"};
  EXPECT_EQ(*state, expected);
}

TEST(InstallState, DropsPathsThatBreakThePathRules) {
  auto state = parse_install_state(R"({
    "files": {"ok/a.pak": {"size":1,"mtime":[-5,0],"md5":"m","sha256":"s"},
              "../evil": {"size":1,"mtime":[0,0],"md5":"","sha256":""},
              "a\\b": {"size":1,"mtime":[0,0],"md5":"","sha256":""}},
    "parts": ["ok/b.pak", ".vantor/install.json", "/abs"],
    "launch": "C:/game.exe"})");
  ASSERT_TRUE(state.has_value()) << state.error();
  ASSERT_EQ(state->files.size(), 1u);
  EXPECT_EQ(state->files.at("ok/a.pak").mtime, (platform::FileTime{-5, 0}));
  EXPECT_EQ(state->parts, std::set<std::string>{"ok/b.pak"});
  EXPECT_FALSE(state->launch.has_value());
}

TEST(InstallState, SaveFailureIsReported) {
  test::TempDir dir;
  test::write_file(dir.path() / ".vantor", "a file where the folder should be");
  auto saved = save_install_state(InstallState{}, dir.path());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error());
}

// The started-files journal: whole lines are folded into the partial downloads; a cut last line
// and paths that break the path rules are not.
TEST(InstallJournal, LoadingFoldsItsWholeLinesIntoTheParts) {
  test::TempDir dir;
  InstallState saved{.status = InstallStatus::Updating, .parts = {"saved.pak"}};
  ASSERT_TRUE(save_install_state(saved, dir.path()).has_value());
  const auto paths = journal_paths(dir.path());
  test::write_file(paths[0], "data/a.pak\n../x\n\n.vantor/install.json\n/abs\ndata/b.pak\n");
  test::write_file(paths[1], "data/c.pak\ndata/cut-sh");

  const InstallState loaded = load_install_state(dir.path());
  EXPECT_EQ(loaded.parts, (std::set<std::string>{"data/a.pak", "data/b.pak", "data/c.pak", "saved.pak"}));
  EXPECT_EQ(loaded.status, InstallStatus::Updating);

  // A whole save covers the journal and removes it.
  ASSERT_TRUE(save_install_state(loaded, dir.path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(paths[0]));
  EXPECT_FALSE(std::filesystem::exists(paths[1]));
  EXPECT_EQ(load_install_state(dir.path()).parts, loaded.parts);
}

TEST(InstallJournal, AJournalThatCantBeReadIsIgnoredWithAWarning) {
  test::TempDir dir;
  ASSERT_TRUE(save_install_state(InstallState{.parts = {"saved.pak"}}, dir.path()).has_value());
  const auto paths = journal_paths(dir.path());
  std::filesystem::create_directories(paths[0]);  // a folder where the file should be
  test::write_file(paths[1], "data/b.pak\n");
  const std::string mark = "mark-journal-" + dir.path().filename().string();
  log_info(mark);
  EXPECT_EQ(load_install_state(dir.path()).parts, (std::set<std::string>{"data/b.pak", "saved.pak"}));
  EXPECT_TRUE(logged_since(mark, "the install journal started-1.log can't be read ("));
}

TEST(InstallJournal, EveryStartedPathIsInTheRecordOrTheJournalAcrossSaves) {
  test::TempDir dir;
  InstallState state{.status = InstallStatus::Updating};
  ASSERT_TRUE(save_install_state(state, dir.path()).has_value());
  InstallJournal journal(dir.path());
  const auto start = [&](const std::string& path) {
    state.parts.insert(path);
    ASSERT_TRUE(journal.record_started(path).has_value());
  };
  start("a");
  start("b");
  // A save takes its text; a file starts before the text reaches the disk.
  const std::string text = encode_install_state(state);
  const std::size_t covered = journal.begin_save();
  start("c");
  EXPECT_EQ(load_install_state(dir.path()).parts, (std::set<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(write_install_state(text, dir.path()).has_value());
  journal.end_save(covered);
  EXPECT_EQ(load_install_state(dir.path()).parts, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(test::read_file(journal_paths(dir.path())[1]), "c\n");

  // The next save switches back to the first file, which starts afresh.
  const std::size_t next = journal.begin_save();
  EXPECT_EQ(next, 1u);
  start("d");
  EXPECT_EQ(test::read_file(journal_paths(dir.path())[0]), "d\n");
  EXPECT_EQ(load_install_state(dir.path()).parts, (std::set<std::string>{"a", "b", "c", "d"}));
}

TEST(InstallJournal, ALineAfterACutOneStartsOnALineOfItsOwn) {
  test::TempDir dir;
  const auto paths = journal_paths(dir.path());
  test::write_file(paths[0], "data/cu");
  InstallJournal journal(dir.path());
  ASSERT_TRUE(journal.record_started("data/next.pak").has_value());
  // The cut line is closed as it stands (a partial download of a file that was never started
  // names no part files); the new line is whole.
  EXPECT_EQ(load_install_state(dir.path()).parts, (std::set<std::string>{"data/cu", "data/next.pak"}));
}

// A file put in place is on record as one journal line; loading gives it the same record a whole
// save would, and lines that can't be read give nothing.
TEST(InstallJournal, FinishedFilesAreRecordedAsLinesAndFoldedIntoTheFiles) {
  test::TempDir dir;
  const std::string md5(32, 'a');
  const std::string sha256(64, 'b');
  const Installed record{
      .size = 1'024, .mtime = {.seconds = 1'765'000'000, .nanos = 123'456'789}, .md5 = md5, .sha256 = sha256};
  InstallState state{.status = InstallStatus::Updating, .files = {{"old.pak", record}}};
  ASSERT_TRUE(save_install_state(state, dir.path()).has_value());
  {
    InstallJournal journal(dir.path());
    ASSERT_TRUE(journal.record_started("data/a.pak").has_value());
    ASSERT_TRUE(journal.record_started("data/b.pak").has_value());
    ASSERT_TRUE(journal.record_finished("data/a.pak", record).has_value());
    const Installed newer{.size = 7, .mtime = {.seconds = 5, .nanos = 0}, .md5 = "", .sha256 = sha256};
    ASSERT_TRUE(journal.record_finished("old.pak", newer).has_value());
    EXPECT_GT(journal.bytes_since_save(), 0u);
  }
  const std::string sha_line = std::string("\t") + sha256;
  // Lines a crash or a stranger left: a bad number, a path the rules refuse, upper-case hex, a
  // cut last line.
  test::write_file(journal_paths(dir.path())[1], "data/c.pak\tx\t1\t2\t\t" + sha256 + "\n../up\t1\t1\t1\t\t" + sha256 +
                                                     "\ndata/d.pak\t1\t1\t1\tAB" + sha_line +
                                                     "\ndata/e.pak\t1\t1\t1\t" + md5 + sha_line);

  const InstallState loaded = load_install_state(dir.path());
  EXPECT_EQ(loaded.parts, (std::set<std::string>{"data/b.pak"}));
  ASSERT_EQ(loaded.files.size(), 2u);
  EXPECT_EQ(loaded.files.at("data/a.pak"), record);
  EXPECT_EQ(loaded.files.at("old.pak").size, 7u);
  EXPECT_EQ(loaded.files.at("old.pak").md5, "");

  // A whole save covers the journal and removes it.
  ASSERT_TRUE(save_install_state(loaded, dir.path()).has_value());
  for (const auto& path : journal_paths(dir.path())) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(load_install_state(dir.path()), loaded);
}

// A run whose list waits in `.vantor` names files by their place in that list. Loading reads such
// lines with the list whose bytes have the named SHA-256 (staged under a temporary name, or kept
// once the run is done) and drops them without it: the files are then fetched or checked again,
// never recorded with other bytes. A line with no list entry and a cut last line give nothing.
TEST(InstallJournal, FilesNamedByTheirPlaceAreReadWithTheListTheyName) {
  test::TempDir dir;
  const std::string md5(32, 'a');
  const std::string sha256(64, 'b');
  const auto entry = [&](const std::string& fields) { return "{" + fields + R"(,"sha256":")" + sha256 + "\"}"; };
  const std::string list =
      R"({"format":1,"channel":"live","version":"1.0","base_url":"https://cdn.example.com/g/","files":[)" +
      entry(R"("path":"data/a.pak","size":10,"md5":")" + md5 + "\"") + "," +
      entry(R"("path":"data/other.dll","size":3,"os":"windows")") + "," + entry(R"("path":"data/b.pak","size":20)") +
      "]}";
  auto staged = stage_kept_file_list(dir.path(), list);
  ASSERT_TRUE(staged.has_value()) << staged.error();
  ASSERT_TRUE(save_install_state(InstallState{.status = InstallStatus::Updating}, dir.path()).has_value());
  {
    InstallJournal journal(dir.path());
    journal.name_list({.sha256 = to_hex(sha256_digest(list)), .os = "linux"});
    // Places among this system's entries: data/b.pak is the second.
    ASSERT_TRUE(journal.record_started_entry(0).has_value());
    ASSERT_TRUE(journal.record_started_entry(1).has_value());
    ASSERT_TRUE(journal.record_finished_entry(0, {.seconds = 5, .nanos = 6}).has_value());
    ASSERT_TRUE(journal.record_started_entry(2).has_value());
  }
  {
    std::ofstream cut(journal_paths(dir.path())[0], std::ios::app);
    cut << "\tF1\t7\t";
  }

  const InstallState loaded = load_install_state(dir.path());
  EXPECT_EQ(loaded.parts, (std::set<std::string>{"data/b.pak"}));
  ASSERT_EQ(loaded.files.size(), 1u);
  EXPECT_EQ(loaded.files.at("data/a.pak"),
            (Installed{.size = 10, .mtime = {.seconds = 5, .nanos = 6}, .md5 = md5, .sha256 = sha256}));

  // Kept under its own name, the list still serves the journal.
  std::filesystem::rename(staged->path, kept_file_list_path(dir.path()));
  EXPECT_EQ(load_install_state(dir.path()), loaded);

  // Another list in its place: the lines name nothing.
  test::write_file(kept_file_list_path(dir.path()), list + " ");
  const InstallState without = load_install_state(dir.path());
  EXPECT_TRUE(without.files.empty());
  EXPECT_TRUE(without.parts.empty());
}

}  // namespace install_state_test
}  // namespace vantor
