/*
 * Tests the log's redaction, its line format and its file handling. SecretList masks listed
 * values, values after secret-looking field names, bearer tokens, JWT-like runs and the machine
 * identifier, while leaving plain sentences and known error codes alone. format_log_line and
 * read_file_tail are checked on their own. The LogTest fixture then drives a Log over a manual
 * clock at zero and a temporary folder. It checks appending, rotation at Log::kRotateBytes, the
 * ring of recent lines that read_tail falls back to, redaction at read time, echoing, and whole
 * lines under concurrent writers.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace vantor {
namespace log_test {

// ---- Redaction -----------------------------------------------------------------------------

struct RedactCase {
  const char* name;
  std::string text;
  std::string expected;
};

class Redaction : public testing::TestWithParam<RedactCase> {};

TEST_P(Redaction, Case) {
  // The secret is added with spaces around it; the registered_value row shows that the trimmed
  // value is what gets matched.
  SecretList secrets;
  secrets.add("  hunter2-secret  ");
  EXPECT_EQ(secrets.redact(GetParam().text), GetParam().expected);
}

const std::string kJwt = "eyJhbGciOi.eyJzdWIiOjF9.sig";  // 27 characters, two dots

// GLib's words when the session bus's helper couldn't start, naming the machine as it does.
std::string failed_bus_start(const std::string& machine) {
  return "no session bus: Error spawning command line \u201Cdbus-launch --autolaunch=" + machine +
         " --binary-syntax --close-stderr\u201D: Child process exited with code 1";
}

// This machine's identifier as the system keeps it; the marker itself on a machine without one.
std::string this_machine_id() {
  // Tries the usual identifier file first, then the D-Bus copy; trailing line feeds and spaces are
  // trimmed before the length check.
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = test::read_file(file);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (id.size() >= SecretList::kMinLength) return id;
  }
  // With no identifier found, the text already holds the marker where the identifier would go, and
  // the row still expects exactly that text.
  return std::string(kRedacted);
}

// Field names match as whole words in any case: monkey keeps its value, API_KEY doesn't. A value
// follows = or :, with spaces allowed. true, false, null and empty values stay, but True goes.
// Digit runs under six stay. A JWT-like run with two dots is masked from 20 characters up. code is
// not a secret name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redaction,
    testing::Values(
        RedactCase{"registered_value", "pw is hunter2-secret, again hunter2-secret",
                   "pw is [redacted], again [redacted]"},
        RedactCase{"bearer_header", "Authorization: Bearer abc.def", "Authorization: [redacted] [redacted]"},
        RedactCase{"bearer_lower_case", "got bearer xyz123, fine", "got bearer [redacted], fine"},
        RedactCase{"bearer_already_redacted", "Bearer [redacted]", "Bearer [redacted]"},
        RedactCase{"bearer_empty", "Bearer ", "Bearer "},
        RedactCase{"json_refresh", R"({"refresh":"r-123456","expires_in":900})",
                   R"({"refresh":"[redacted]","expires_in":900})"},
        RedactCase{"json_access_token", R"({"access_token": "abcdefgh"})", R"({"access_token": "[redacted]"})"},
        RedactCase{"form_password", "user=bob&password=pa55word&next=1", "user=bob&password=[redacted]&next=1"},
        RedactCase{"key_inside_word", "monkey=banana", "monkey=banana"},
        RedactCase{"case_insensitive_name", "API_KEY = letmein", "API_KEY = [redacted]"},
        RedactCase{"code_is_no_secret", R"({"code":"123456"})", R"({"code":"123456"})"},
        RedactCase{"flags_and_null_stay", R"({"secret":true,"token":null,"key":false})",
                   R"({"secret":true,"token":null,"key":false})"},
        RedactCase{"capital_true_goes", R"({"secret":True})", R"({"secret":[redacted]})"},
        RedactCase{"five_digits_stay", "token=12345", "token=12345"},
        RedactCase{"six_digits_go", "token=123456", "token=[redacted]"},
        RedactCase{"empty_value_stays", R"({"password":""})", R"({"password":""})"},
        RedactCase{"unterminated_quote", R"({"password":"abc)", R"({"password":"[redacted])"},
        RedactCase{"name_without_separator", "the token was refused", "the token was refused"},
        RedactCase{"jwt_like", "got " + kJwt + " ok", "got [redacted] ok"},
        RedactCase{"jwt_one_dot", "eyJhbGciOiJIUzI1NiJ9.abcd", "eyJhbGciOiJIUzI1NiJ9.abcd"},
        RedactCase{"jwt_nineteen", "eyJaaaaaaaaaaaa.b.c", "eyJaaaaaaaaaaaa.b.c"},
        RedactCase{"jwt_twenty", "eyJaaaaaaaaaaaaa.b.c", "[redacted]"},
        RedactCase{"line_feed_ends_value", "secret=abcdef\nnext", "secret=[redacted]\nnext"},
        // A failed voice call keeps its reason: a path's last word names no field, and a
        // sentence's plain words after a colon are no secret.
        RedactCase{"path_ending_in_a_name", "team voice: POST /v1/voice/servers/100/token: no_relay (409)",
                   "team voice: POST /v1/voice/servers/100/token: no_relay (409)"},
        RedactCase{"sentence_with_an_error_code", "team voice: server 100: the voice token: voice_banned (403); again",
                   "team voice: server 100: the voice token: voice_banned (403); again"},
        RedactCase{"sentence_with_words", "disconnected: the relay refused this token: token expired",
                   "disconnected: the relay refused this token: token expired"},
        RedactCase{"sentence_with_no_answer", "the voice token: no answer from the API",
                   "the voice token: no answer from the API"},
        RedactCase{"sentence_with_a_status_code",
                   "team voice: server 100: the voice token: http_502 (502); again in 1 s",
                   "team voice: server 100: the voice token: http_502 (502); again in 1 s"},
        RedactCase{"sentence_with_a_relay_sentence", "the relay refused this token: a voice token for another relay",
                   "the relay refused this token: a voice token for another relay"},
        // Words that look like a code pass only when they are ones the launcher knows: random
        // letters look like codes as often as not.
        RedactCase{"sentence_with_an_unknown_capital_code", "the voice token: NO_RELAY (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_an_unknown_camel_case_code", "team voice: server 100: the voice token: NoRelay (503)",
                   "team voice: server 100: the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_an_unknown_numbered_code",
                   "team voice: server 100: the voice token: relaybusy2 (503)",
                   "team voice: server 100: the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_an_unknown_lower_camel_code", "the voice token: voiceBanned (403)",
                   "the voice token: [redacted] (403)"},
        RedactCase{"sentence_with_random_letters", "the voice token: AbcdEfgh (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_random_letters_and_digits", "the voice token: a8Fk29xQ (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_known_code_going_on", "the voice token: kicked-Zk81q0x (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_status_code_going_on", "the voice token: http_5021 (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_capital_alone", "the voice token: NoRelayX (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_short_numbered_run", "the voice token: ab12 (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_long_number", "the voice token: relay2024 (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_numbered_camel_run", "the voice token: Zk81 (503)",
                   "the voice token: [redacted] (503)"},
        RedactCase{"sentence_with_a_secret", "the voice token: Zk81-q0x", "the voice token: [redacted]"},
        RedactCase{"sentence_with_letters_and_digits", "the voice token: a8Fk29xQ3 (502)",
                   "the voice token: [redacted] (502)"},
        RedactCase{"sentence_with_mixed_case", "the voice token: xKqTzR_502 (502)",
                   "the voice token: [redacted] (502)"},
        RedactCase{"sentence_with_digits_only", "the voice token: 123456_789", "the voice token: [redacted]"},
        RedactCase{"sentence_with_a_password", "the password: hunter", "the password: [redacted]"},
        RedactCase{"field_with_a_word", "token: abcdefgh", "token: [redacted]"},
        RedactCase{"form_field_with_a_word", "a=1&token=abcdefgh", "a=1&token=[redacted]"},
        RedactCase{"machine_id", failed_bus_start(this_machine_id()), failed_bus_start("[redacted]")}),
    [](const auto& info) { return info.param.name; });

// abc is below the minimum length and is never listed. value(0) through value(63) make 64 distinct
// entries, the re-added value(0) counting once after trimming. So value(64) pushes out value(0),
// the oldest, while value(1) stays.
TEST(SecretList, TrimsIgnoresShortAndDuplicatesAndDropsTheOldest) {
  SecretList secrets;
  secrets.add("  abc  ");
  EXPECT_EQ(secrets.redact("abc"), "abc");
  auto value = [](int i) { return "value-" + std::to_string(i) + "-end"; };
  secrets.add(value(0));
  secrets.add(value(1));
  secrets.add(" " + value(0) + " ");  // already listed: no second entry
  for (int i = 2; i < 64; ++i) secrets.add(value(i));
  EXPECT_EQ(secrets.redact(value(0) + " " + value(63)), "[redacted] [redacted]");
  secrets.add(value(64));  // the 65th distinct value drops the first
  EXPECT_EQ(secrets.redact(value(0) + " " + value(1) + " " + value(64)), value(0) + " [redacted] [redacted]");
}

// 123456 is listed first, yet the longer token around it is masked as one run. Occurrences that
// overlap or chain merge into one marker, touching ones keep one each, and 1234567 loses only its
// listed six digits.
TEST(SecretList, OverlappingValuesLeaveNoPartInTheClear) {
  SecretList secrets;
  secrets.add("123456");  // a sign-in code, listed before the token that happens to contain it
  secrets.add("planted-token-123456");
  secrets.add("456789-tail");
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"token planted-token-123456 end", "token [redacted] end"},
      {"planted-token-123456789-tail", "[redacted]"},  // three values chained by overlaps
      {"123456123456", "[redacted][redacted]"},        // touching occurrences keep a marker each
      {"code 1234567", "code [redacted]7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(secrets.redact(c.text), c.expected);
  }
}

// A second list (of short-lived tokens) masks alongside the first, in the same single pass, and
// fills up on its own without dropping the first list's values.
TEST(SecretList, ASecondListMasksWithTheFirstAndFillsOnItsOwn) {
  SecretList secrets;
  // A capacity of 2: adding the third token drops token-one-, which the first redaction leaves in
  // the clear.
  SecretList tokens(2);
  secrets.add("refresh-secret");
  for (const char* token : {"token-one-", "token-two-", "token-three"}) tokens.add(token);
  EXPECT_EQ(secrets.redact("refresh-secret token-one- token-two- token-three", &tokens),
            "[redacted] token-one- [redacted] [redacted]");
  // Overlaps across the lists still give one marker.
  EXPECT_EQ(secrets.redact("token-threerefresh-secret", &tokens), "[redacted][redacted]");
  // This add drops token-two-, as the last check shows. The new token contains refresh-secret from
  // the first list and still yields a single marker.
  tokens.add("refresh-secret-and-more");
  EXPECT_EQ(secrets.redact("x refresh-secret-and-more y", &tokens), "x [redacted] y");
  EXPECT_EQ(tokens.redact("token-two-"), "token-two-");
}

// ---- Lines ---------------------------------------------------------------------------------

TEST(LogLine, Format) {
  // Times zero and minus one land on either side of the epoch, so negative times are formatted
  // too. Each line feed in a message becomes a spaced return symbol, keeping one entry per line,
  // while a carriage return is kept as it is.
  EXPECT_EQ(format_log_line(1741183389, LogLevel::Info, "signed in"), "5 Mar 2025 14:03:09Z INFO signed in\n");
  EXPECT_EQ(format_log_line(0, LogLevel::Warn, "a\nb\nc"), "1 Jan 1970 00:00:00Z WARN a \u23CE b \u23CE c\n");
  EXPECT_EQ(format_log_line(-1, LogLevel::Error, "x\r"), "31 Dec 1969 23:59:59Z ERROR x\r\n");
}

TEST(ReadFileTail, Table) {
  test::TempDir dir;
  test::write_file(dir / "ten", "abc\ndefgh\n");
  test::write_file(dir / "bad", "ok\n\xff\n");
  // ten holds 10 bytes. A limit of 10 or more returns all of it. With 7, the window starts at the
  // line feed after abc, so defgh is whole. The invalid byte in bad comes back as U+FFFD, and a
  // missing file as empty text.
  EXPECT_EQ(read_file_tail(dir / "ten", 100), "abc\ndefgh\n");
  EXPECT_EQ(read_file_tail(dir / "ten", 10), "abc\ndefgh\n");
  EXPECT_EQ(read_file_tail(dir / "ten", 7), "defgh\n");
  EXPECT_EQ(read_file_tail(dir / "ten", 5), "");  // the last 5 bytes hold no line start
  EXPECT_EQ(read_file_tail(dir / "bad", 100), "ok\n\uFFFD\n");
  EXPECT_EQ(read_file_tail(dir / "missing", 100), "");
}

// ---- The log -------------------------------------------------------------------------------

class LogTest : public testing::Test {
 protected:
  // Starting the clock at zero fixes every line's stamp, so expected lines can be written out in
  // full.
  LogTest() { clock_.set_unix_seconds(0); }
  // The length of a line "1 Jan 1970 00:00:00Z INFO {message}\n".
  static std::size_t line_length(std::size_t message) { return 27 + message; }

  SecretList secrets_;
  test::ManualClock clock_;
  // No echo stream. secrets_ and clock_ are declared before log_, so they are constructed before
  // it.
  Log log_{secrets_, clock_, nullptr};
  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "logs/launcher.log";
};

TEST_F(LogTest, WritesRedactedLinesAfterWhatIsThere) {
  // Opening appends after an earlier run's text instead of truncating it.
  test::write_file(path_, "earlier run\n");
  secrets_.add("s3cr3t-value");
  log_.open_file(path_, LogEcho::Off);
  // The value is masked in the file because it was listed before the write.
  log_.write(LogLevel::Info, "token is s3cr3t-value");
  EXPECT_EQ(test::read_file(path_), "earlier run\n1 Jan 1970 00:00:00Z INFO token is [redacted]\n");
}

TEST_F(LogTest, RotatesOnlyPastOneMebibyte) {
  const std::string message = "x";
  // Prefills the file so that one more line with a one-character message, 28 bytes, brings it to
  // exactly Log::kRotateBytes.
  test::write_file(path_, std::string(Log::kRotateBytes - line_length(message.size()), '.'));
  test::write_file(dir_ / "logs/launcher.log.1", "older");
  log_.open_file(path_, LogEcho::Off);

  log_.write(LogLevel::Info, message);  // exactly 1 MiB: stays
  EXPECT_EQ(std::filesystem::file_size(path_), Log::kRotateBytes);
  EXPECT_EQ(test::read_file(dir_ / "logs/launcher.log.1"), "older");

  // The rotated file replaces older in .1 and keeps its full size, while the new line starts the
  // current file.
  log_.write(LogLevel::Warn, "moved");  // past it: the file moves to .1 and this line starts a new one
  EXPECT_EQ(std::filesystem::file_size(dir_ / "logs/launcher.log.1"), Log::kRotateBytes);
  EXPECT_EQ(test::read_file(path_), "1 Jan 1970 00:00:00Z WARN moved\n");
}

TEST_F(LogTest, TailFallsBackToTheRingWhenTheFileIsEmpty) {
  log_.write(LogLevel::Info, "before the file");
  // The file was opened after the first write and is still empty, so read_tail serves the ring.
  log_.open_file(path_, LogEcho::Off);
  EXPECT_EQ(log_.read_tail(1000), "1 Jan 1970 00:00:00Z INFO before the file\n");
  log_.write(LogLevel::Info, "in the file");
  // Once the file has a line, the tail comes from the file, and the earlier line, never written
  // there, is no longer in the answer.
  EXPECT_EQ(log_.read_tail(1000), "1 Jan 1970 00:00:00Z INFO in the file\n");
  // The ring's tail is cut to whole lines within the limit.
  log_.close_file();
  // in the file is 11 characters, so the limit is exactly one 38-byte line. 10 bytes hold no whole
  // line and give empty text.
  EXPECT_EQ(log_.read_tail(line_length(11)), "1 Jan 1970 00:00:00Z INFO in the file\n");
  EXPECT_EQ(log_.read_tail(10), "");
}

TEST_F(LogTest, TailIsRedactedWithSecretsRegisteredLater) {
  // The ring is redacted when read, not when written, so a secret added afterwards still masks the
  // code.
  log_.write(LogLevel::Info, "code 991-331-771");
  secrets_.add("991-331-771");
  EXPECT_EQ(log_.read_tail(1000), "1 Jan 1970 00:00:00Z INFO code [redacted]\n");
}

TEST_F(LogTest, RingKeepsTheLast400Lines) {
  for (int i = 0; i < 450; ++i) log_.write(LogLevel::Info, std::to_string(i));
  const std::string tail = log_.read_tail(1 << 20);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 400);
  EXPECT_TRUE(tail.starts_with("1 Jan 1970 00:00:00Z INFO 50\n"));
}

TEST_F(LogTest, AnUnwritableFolderOnlyLosesTheFile) {
  // A regular file where the logs folder belongs makes the log file impossible to open, yet writes
  // still land in the ring.
  test::write_file(dir_ / "logs", "a file where the folder should be");
  log_.open_file(path_, LogEcho::Off);
  log_.write(LogLevel::Error, "still here");
  EXPECT_EQ(log_.read_tail(1000), "1 Jan 1970 00:00:00Z ERROR still here\n");
}

TEST_F(LogTest, EchoesToTheStream) {
  // A temporary file serves as the echo stream so its bytes can be read back; the Log built with
  // it echoes there once the file is opened with ToStderr.
  std::FILE* echo = std::tmpfile();
  ASSERT_NE(echo, nullptr);
  Log log(secrets_, clock_, echo);
  log.open_file(path_, LogEcho::ToStderr);
  log.write(LogLevel::Info, "hello");
  std::rewind(echo);
  char buf[128] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, echo);
  std::fclose(echo);
  EXPECT_EQ(std::string(buf, n), "1 Jan 1970 00:00:00Z INFO hello\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  log_.open_file(path_, LogEcho::Off);
  const std::string message(200, 'm');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) log_.write(LogLevel::Info, message);
    });
  }
  for (auto& t : threads) t.join();
  const std::string text = test::read_file(path_);
  const std::string line = "1 Jan 1970 00:00:00Z INFO " + message + "\n";
  // 4 threads × 200 writes make 800 lines of 227 bytes each. Every line boundary must then hold an
  // intact line, which any interleaving would break.
  ASSERT_EQ(text.size(), 800 * line.size());
  for (std::size_t pos = 0; pos < text.size(); pos += line.size()) {
    ASSERT_EQ(text.compare(pos, line.size(), line), 0) << "at byte " << pos;
  }
}

}  // namespace log_test
}  // namespace vantor
