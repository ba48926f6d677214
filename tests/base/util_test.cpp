/*
 * Tests the base helpers in one binary: https address checks, version comparison, player texts,
 * server-text cleaning, UTF-8 repair, JSON field readers, ASCII case rules, replace_all, hex,
 * HMAC-SHA256 and write_file_atomically. The address cases run as a parameterized suite named
 * after each case; the rest are table tests that trace the failing row. The file-writing tests
 * work in a fresh test::TempDir and read modes with stat and lstat, so they rely on POSIX
 * permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "base/address_check.h"
#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/player_texts.h"
#include "base/service_fields.h"
#include "base/utf8.h"
#include "base/versions.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace vantor {
namespace {

// ---- check_https_address -------------------------------------------------------------------

struct AddressCase {
  // Used as the gtest case name, returned unchanged by the generator at the end of
  // INSTANTIATE_TEST_SUITE_P, so it may hold only letters, digits and underscores.
  const char* name;
  std::string address;
  // Whether plain http to a loopback host may pass.
  LoopbackHttp loopback;
  const char* refusal;  // nullptr: accepted
};

class AddressCheck : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressCheck, Case) {
  const auto& c = GetParam();
  const auto result = check_https_address(c.address, c.loopback);
  if (c.refusal == nullptr) {
    // gtest builds the streamed message only when the check fails, so error() is read only when
    // there is no value.
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.refusal);
  }
}

// Short names keep each table row on one line.
const auto R = LoopbackHttp::Refused;
const auto A = LoopbackHttp::Allowed;

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressCheck,
    testing::Values(
        AddressCase{"https_localhost_port_path", "https://localhost:8443/v1/x", R, nullptr},
        AddressCase{"https_capitals", "HTTPS://api.vantor.gg", R, nullptr},
        AddressCase{"http_loopback_refused", "http://localhost:8443/v1", R, "plain http is refused; only https"},
        AddressCase{"http_loopback_allowed", "http://localhost:8443/v1", A, nullptr},
        AddressCase{"http_ipv4_loopback_allowed", "http://127.0.0.1:80", A, nullptr},
        AddressCase{"http_ipv6_loopback_allowed", "http://[::1]:8080/x", A, nullptr},
        AddressCase{"http_loopback_capitals", "http://LOCALHOST:1/", A, "plain http is refused; only https"},
        AddressCase{"http_other_host", "http://example.com", A, "plain http is refused; only https"},
        AddressCase{"empty_host", "https://", R, "no host"}, AddressCase{"port_only", "https://:443", R, "no host"},
        AddressCase{"empty_brackets", "https://[]:1/", R, "no host"},
        AddressCase{"user_info", "https://user@host.com/", R, "odd host"},
        AddressCase{"backslash", "https://host.com\\evil/", R, "odd host"},
        AddressCase{"at_in_query", "https://host.com/a?mail=a@b.c", R, nullptr},
        AddressCase{"ftp", "ftp://host.com/", R, "not an https:// address"},
        AddressCase{"no_scheme", "host.com/path", R, "not an https:// address"},
        AddressCase{"space", "https://host.com/a b", R, "contains spaces or control characters"},
        AddressCase{"nbsp", "https://host.com/a\u00A0b", R, "contains spaces or control characters"},
        AddressCase{"control", std::string("https://host.com/\x7f"), R, "contains spaces or control characters"},
        AddressCase{"too_long_wins", "ftp:// " + std::string(2042, 'a'), R, "too long"},
        AddressCase{"longest_allowed", "https://h/" + std::string(2038, 'a'), R, nullptr}),
    [](const auto& info) { return info.param.name; });

// ---- Versions ------------------------------------------------------------------------------

TEST(Versions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  // Parts compare as numbers, missing parts count as 0, and text after a part's digits is ignored,
  // so "-beta", "+build7" and the "a" in "1.2a" change nothing. Outer spaces and leading lowercase
  // v's are skipped, but an uppercase V is not, so "V1.0" sorts below "1.0". Only eight parts
  // count, and a part above UINT64_MAX reads as 0.
  const Case cases[] = {
      {"1.0.15", "1.0.16", std::strong_ordering::less},
      {"2", "1.99.99", std::strong_ordering::greater},
      {"1.0", "1", std::strong_ordering::equal},
      {"1.10", "1.9", std::strong_ordering::greater},
      {"1.0.15-beta", "1.0.15", std::strong_ordering::equal},
      {"1.0.15+build7", "1.0.15", std::strong_ordering::equal},
      {"1.2a", "1", std::strong_ordering::equal},
      {"V1.0", "1.0", std::strong_ordering::less},
      {"vv1.2", "1.2", std::strong_ordering::equal},
      {"  v1.2 ", "1.2.0", std::strong_ordering::equal},
      {"", "0", std::strong_ordering::equal},
      {"1.2.3.4.5.6.7.8.9", "1.2.3.4.5.6.7.8", std::strong_ordering::equal},
      {"18446744073709551615", "18446744073709551614", std::strong_ordering::greater},
      {"18446744073709551616", "0", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected);
  }
}

TEST(Versions, ParseKeepsEmptyParts) {
  // Each dot starts a part even with nothing after it. Spaces around digits are skipped and a part
  // with no digits is 0, so blank text gives {0}.
  EXPECT_EQ(parse_version("1."), (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(parse_version(" 1 . 2 .x"), (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(parse_version("   "), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(parse_version("1.2.3.4.5.6.7.8.9").size(), 8u);
}

// ---- The player's texts --------------------------------------------------------------------

TEST(Texts, Age) {
  const std::int64_t now = 1'700'000'000;
  // Ages under a minute, including negative ones, read "Just now"; after that the text steps to
  // minutes, hours, "Yesterday" and whole days at 60, 3600, 86400 and 172800 seconds.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "Just now"},      {0, "Just now"},        {59, "Just now"},        {60, "1 min ago"},
      {3599, "59 min ago"},  {3600, "1 h ago"},      {86399, "23 h ago"},     {86400, "Yesterday"},
      {172799, "Yesterday"}, {172800, "2 days ago"}, {864000, "10 days ago"},
  };
  for (const auto& [age, text] : cases) {
    SCOPED_TRACE(age);
    EXPECT_EQ(age_text(now - age, now), text);
  }
  // The span is held at INT64_MAX instead of wrapping, giving 9223372036854775807 / 86400 whole
  // days.
  EXPECT_EQ(age_text(INT64_MIN, INT64_MAX), "106751991167300 days ago");
  EXPECT_EQ(age_text(INT64_MAX, INT64_MIN), "Just now");
}

TEST(Texts, Date) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1 Jan 1970"},          {-1, "31 Dec 1969"},         {1741183389, "5 Mar 2025"},
      {951782400, "29 Feb 2000"}, {4107456000, "28 Feb 2100"}, {-62135596800, "1 Jan 1"},
  };
  for (const auto& [t, text] : cases) {
    SCOPED_TRACE(t);
    EXPECT_EQ(date_text(t), text);
  }
}

TEST(Texts, Size) {
  // Sizes show whole KB, one decimal below 10 MB, two decimals below 100 GB, and whole numbers
  // from there on. For example, 10485759 bytes is 9.99999 MB and rounds to "10.0 MB", but it keeps
  // its decimal because it is still under 10 MB. UINT64_MAX / 2^30 rounds up to 17179869184.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},
      {2560, "2 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {10485759, "10.0 MB"},
      {10485760, "10 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1.00 GB"},
      {1342177280, "1.25 GB"},
      {107374182399, "100.00 GB"},
      {107374182400, "100 GB"},
      {UINT64_MAX, "17179869184 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(size_text(bytes), text);
  }
}

TEST(Texts, ClockDurationAndGroupedNumbers) {
  // Minutes are never folded into hours, so 3600 s is "60:00". Durations drop the seconds from one
  // hour up and never fold hours into days: 90061 s is 25 h 1 min 1 s and shows as "25 h 1 min".
  const std::pair<std::uint64_t, const char*> clock[] = {{0, "0:00"}, {65, "1:05"}, {600, "10:00"}, {3600, "60:00"}};
  for (const auto& [s, text] : clock) EXPECT_EQ(minutes_seconds_text(s), text) << s;

  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0 s"}, {59, "59 s"}, {60, "1 min 0 s"}, {3599, "59 min 59 s"}, {3600, "1 h 0 min"}, {90061, "25 h 1 min"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(duration_text(s), text) << s;

  const std::pair<std::uint64_t, const char*> numbers[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {UINT64_MAX, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(grouped_number_text(n), text) << n;
}

TEST(Texts, NowIsAfterThisCodeWasWritten) {
  // Only checks that the clock reads above a fixed second count, so a clock stuck at zero fails.
  EXPECT_GT(now_unix_seconds(), 1'700'000'000);
}

// ---- clean_server_text ---------------------------------------------------------------------

TEST(CleanServerText, Table) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string mixed = "  a\tb\r\nc  ";
  // Invalid bytes become one U+FFFD each, and U+3000 and U+2028 count as whitespace to trim.
  const Case cases[] = {
      {mixed, 100, "ab\nc"},
      {mixed, 4, "ab"},
      {mixed, 2, ""},
      {mixed, 0, ""},
      {"", 10, ""},
      {"x\u0085y\u009f\x7fz\x01", 10, "xyz"},
      {"\u00e9t\u00e9 \u2603\u2603", 4, "\u00e9t\u00e9"},  // counts characters, not bytes
      {"\u3000 Hello \u2028", 50, "Hello"},
      {"bad\xff\xfe!", 10, "bad\uFFFD\uFFFD!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(clean_server_text(c.text, c.limit), c.expected);
  }
}

TEST(Utf8, ValidityAndRepair) {
  // Every broken row must also come out valid after to_valid_utf8.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},         {"\u00e9\u2603\U0001F600", true},
      {"\uFFFD", true},        {"\xff", false},
      {"\xc3", false},         {"\xc0\xaf", false},
      {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(is_valid_utf8(text), valid);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(text)));
  }
  EXPECT_EQ(to_valid_utf8("a\xe2\x98"
                          "b"),
            "a\uFFFDb");  // a cut sequence is one replacement
}

// ---- Field readers -------------------------------------------------------------------------

TEST(ReadI64Field, Table) {
  struct Case {
    const char* json;
    std::int64_t expected;
  };
  // Strings and numbers differ at the top edge: the string "9223372036854775808" gives 0, while a
  // JSON number past int64 is held at 9e18.
  const Case cases[] = {
      {R"({"n": 42})", 42},
      {R"({"n": -42})", -42},
      {R"({"n": " -42 "})", -42},
      {R"({"n": "+7"})", 7},
      {R"({"n": "12abc"})", 0},
      {R"({"n": "-"})", 0},
      {R"({"n": ""})", 0},
      {R"({"n": "+-5"})", 0},
      {R"({"n": "-9223372036854775808"})", INT64_MIN},
      {R"({"n": "9223372036854775808"})", 0},
      {R"({"n": 9223372036854775807})", INT64_MAX},
      {R"({"n": 18446744073709551615})", 9'000'000'000'000'000'000},
      {R"({"n": 1e300})", 9'000'000'000'000'000'000},
      {R"({"n": -1e300})", -9'000'000'000'000'000'000},
      {R"({"n": 2.9})", 2},
      {R"({"n": -2.9})", -2},
      {R"({"n": true})", 0},
      {R"({"n": null})", 0},
      {R"({"n": [1]})", 0},
      {R"({"m": 5})", 0},
      {R"([5])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = json::parse_strict(c.json);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(read_i64_field(*v, "n"), c.expected);
  }
}

TEST(JsonTextField, Table) {
  // The bell goes before the cut, so a limit of 7 takes "  hello" and trimming leaves "hello".
  const auto v = *json::parse_strict(R"({"s": "  hello\u0007 world ", "n": 123456, "f": 1.5, "b": true, "o": {}})");
  EXPECT_EQ(json_text_field(v, "s", 100), "hello world");
  EXPECT_EQ(json_text_field(v, "s", 7), "hello");   // leading spaces count, then go
  EXPECT_EQ(json_text_field(v, "n", 2), "123456");  // numbers are not cut
  EXPECT_EQ(json_text_field(v, "f", 10), "1.5");
  EXPECT_EQ(json_text_field(v, "b", 10), "");
  EXPECT_EQ(json_text_field(v, "o", 10), "");
  EXPECT_EQ(json_text_field(v, "missing", 10), "");
  EXPECT_EQ(json_text_field(json::Value("s"), "s", 10), "");
}

// ---- ASCII ---------------------------------------------------------------------------------

TEST(Ascii, CaseRulesTouchOnlyAsciiLetters) {
  // "É" and "é" are C3 89 and C3 A9: no byte of them may be lowered or matched as a letter.
  EXPECT_EQ(ascii_lower("Setup.EXE \xC3\x89[@Z]"), "setup.exe \xC3\x89[@z]");
  // '@' and '`' differ only in the case bit but are not letters, so they stay unequal, and so do
  // the two accented forms.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"HTTPS", "https", true}, {"Https", "hTTPs", true},        {"http", "https", false},
      {"@", "`", false},        {"\xC3\x89", "\xC3\xA9", false}, {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    EXPECT_EQ(equals_ascii_nocase(c.a, c.b), c.equal);
  }
  // The text must be at least as long as the suffix: "exe" is one character short of ".exe".
  EXPECT_TRUE(ends_with_ascii_nocase("bin/Game.EXE", ".exe"));
  EXPECT_FALSE(ends_with_ascii_nocase("exe", ".exe"));
  EXPECT_TRUE(is_hex_digit('F') && is_hex_digit('a') && !is_hex_digit('g') && !is_hex_digit('\xC3'));
  // is_control_char takes a code point value: C0 controls, DEL and the C1 range up to 0x9F count,
  // while space and the no-break space 0xA0 do not.
  EXPECT_TRUE(is_control_char(0x1F) && is_control_char(0x7F) && is_control_char(0x9F));
  EXPECT_FALSE(is_control_char(' ') || is_control_char(0xA0));
}

TEST(Texts, ReplaceAll) {
  EXPECT_EQ(replace_all("Wait {clock}, then {clock}.", "{clock}", "4:59"), "Wait 4:59, then 4:59.");
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");  // left to right, no overlap, no rescan
  EXPECT_EQ(replace_all("token token", "token", ""), " ");
  // An empty needle matches nothing, so the text comes back unchanged.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

// ---- Bytes ---------------------------------------------------------------------------------

TEST(Bytes, HexAndHmac) {
  // to_hex writes lowercase. parse_hex reads either case and gives no value for an odd length or a
  // non-hex digit, while empty text gives an empty vector.
  EXPECT_EQ(to_hex(std::string_view("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(to_hex(std::string_view()), "");
  EXPECT_EQ(parse_hex("00fFa5"), (std::vector<std::uint8_t>{0x00, 0xff, 0xa5}));
  EXPECT_EQ(parse_hex(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(parse_hex("abc").has_value());
  EXPECT_FALSE(parse_hex("0g").has_value());
  // RFC 4231 test cases 2 and 6 (a key longer than the block is hashed first).
  EXPECT_EQ(to_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(to_hex(hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// ---- write_file_atomically -----------------------------------------------------------------

TEST(WriteFileAtomically, CreatesFoldersAndReplacesTheTarget) {
  test::TempDir dir;
  const auto target = dir / "a/b/settings.json";
  // The second, shorter write must replace the whole file, since any leftover tail of the first
  // would fail the read. The folders a/b are created on the way.
  ASSERT_TRUE(write_file_atomically(target, "first version, rather long"));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(test::read_file(target), "second");
  // A single entry means no temporary file survives the two writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST(WriteFileAtomically, OwnerOnlyModeEvenOverALeftoverTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "session.token";
  // The temporary name is taken to be the target plus ".tmp" and the process id, so the test can
  // plant a file there.
  auto leftover = target;
  leftover += ".tmp" + std::to_string(platform::current_process_id());
  test::write_file(leftover, "old");
  // The leftover is open to everyone, yet the result must be 0600, so the mode cannot come from
  // whatever sits at the temporary path.
  std::filesystem::permissions(leftover, std::filesystem::perms::all);
  ASSERT_TRUE(write_file_atomically(target, "secret", FileAccess::OwnerOnly));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomically, ALinkAtTheTemporaryPlaceIsNeverWrittenThrough) {
  test::TempDir dir;
  const auto target = dir / "session.token";
  const auto victim = dir / "elsewhere.txt";
  test::write_file(victim, "someone else's file");
  std::filesystem::permissions(victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  auto temp = target;
  temp += ".tmp" + std::to_string(platform::current_process_id());
  // The symlink at the temporary path points at a file with its own content and mode 0644.
  std::filesystem::create_symlink(victim, temp);

  ASSERT_TRUE(write_file_atomically(target, "secret", FileAccess::OwnerOnly));
  EXPECT_EQ(test::read_file(victim), "someone else's file");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // lstat, not stat, so a target left as a symlink would fail the regular-file check.
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_file(target), "secret");
}

TEST(WriteFileAtomically, FailedRenameRemovesTheTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "taken";
  // A non-empty folder at the target makes the rename fail.
  std::filesystem::create_directories(target / "inside");
  const auto result = write_file_atomically(target, "data");
  ASSERT_FALSE(result.has_value());
  // Only that folder remains, so the temporary file was removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, FailureToCreateTheFolderIsReturned) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  // "file" is a regular file, so the parent folders cannot be made and the error is returned.
  EXPECT_FALSE(write_file_atomically(dir / "file/sub/target", "data").has_value());
}

// Several threads save the same file while another reads it: every save succeeds (none trips
// over another's temporary file) and the reader only ever sees one whole version.
TEST(WriteFileAtomically, ConcurrentSavesOfOneTargetStayWhole) {
  test::TempDir dir;
  const auto target = dir / "state.json";
  std::vector<std::string> versions;
  // Four versions of 65536 to 65539 bytes, each one letter repeated, so any mix or cut of two
  // saves matches none of them.
  for (char c = 'a'; c < 'e'; ++c) versions.emplace_back(64 * 1024 + (c - 'a'), c);
  // Written first so the target exists before the reader starts.
  ASSERT_TRUE(write_file_atomically(target, versions[0]));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = test::read_file(target);
      if (std::find(versions.begin(), versions.end(), seen) == versions.end()) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (const auto& v : versions) {
    // Each writer holds its own copy of its version.
    writers.emplace_back([&, v] {
      for (int i = 0; i < 10; ++i) {
        if (!write_file_atomically(target, v)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  // Set only after every writer has joined, so the reader overlaps all the saves.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  // Whichever save came last, the file must hold one whole version.
  EXPECT_NE(std::find(versions.begin(), versions.end(), test::read_file(target)), versions.end());
}

}  // namespace
}  // namespace vantor
