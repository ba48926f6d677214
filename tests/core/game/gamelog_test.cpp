/*
 * Checks the game log path. clean_output_line strips terminal escapes and control characters.
 * capture_game_output reads a pipe into a GameLogWriter line by line, with a length cap, redaction
 * and cleaning. The file helpers rotate game.log to game.log.1 and read back its tail. capture()
 * runs the capture body on the test thread while a second thread writes into the pipe, then drops
 * the writer before reading the file.
 */
#include "core/game/gamelog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace vantor {
namespace gamelog_test {

using test::read_file;
using test::TempDir;
using test::write_file;

// ESC and the sequence it opens are removed. A bracket sequence runs to its final letter even
// across non-ASCII bytes, an ESC before other text loses only the ESC, and a sequence cut off by
// the line's end goes whole. Tab stays; other C0 characters, DEL and C1 characters go; other UTF-8
// text is kept.
TEST(CleanOutputLine, RemovesEscapeSequencesAndControlCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"colours", "\x1b[31mERROR\x1b[0m done\r", "ERROR done"},
      {"two escapes", "a\x1b\x1b[1;2Hb", "ab"},
      {"escape then other", "a\x1b(Bb", "a(Bb"},
      {"escape at the end", "done\x1b", "done"},
      {"cut-off sequence", "keep\x1b[12;", "keep"},
      {"tab stays, bell goes", "a\tb\x07", "a\tb"},
      {"C1 controls go", "a\u0085b\u009fc\x7f", "abc"},
      {"other text stays", "héllo ✓ 日本", "héllo ✓ 日本"},
      {"non-ASCII inside a sequence", "\x1b[é31mX", "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_output_line(c.in), c.out);
  }
}

// Feeds `bytes` through a pipe into one capture thread body and returns the file it wrote.
std::string capture(const std::string& bytes) {
  TempDir dir;
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  platform::UniqueFd read_end(fds[0]);
  // The feeder resumes after short writes and then closes its end, which gives the reader end of
  // file.
  std::thread feeder([fd = fds[1], &bytes] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  auto writer = std::make_shared<GameLogWriter>(dir / "game.log");
  // capture_game_output runs on this thread until end of file, so the file is read only after all
  // the bytes were consumed.
  capture_game_output(writer, std::move(read_end));
  feeder.join();
  // This drops the test's reference to the writer before its file is read.
  writer.reset();
  return read_file(dir / "game.log");
}

// Up to kGameLogLineCap bytes go on one line, and the rest starts a new one. A three-byte
// character split by the cap has each piece replaced: its first byte at the end of the first line,
// and its other two bytes at the start of the next.
TEST(CaptureGameOutput, CutsLinesAndCleansThem) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const std::string before_cut(kGameLogLineCap - 1, 'a');
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"crlf lines", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"empty line kept", "a\n\nb\n", "a\n\nb\n"},
      {"last line without a line feed", "a\nb", "a\nb\n"},
      {"long line cut at the cap", std::string(20000, 'x'),
       std::string(kGameLogLineCap, 'x') + "\n" + std::string(20000 - kGameLogLineCap, 'x') + "\n"},
      {"character cut by the cap", before_cut + euro + "z\n", before_cut + "\xEF\xBF\xBD\n\xEF\xBF\xBD\xEF\xBF\xBDz\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture(c.in), c.out);
  }
}

TEST(CaptureGameOutput, RedactsTokensAndRegisteredSecrets) {
  // The Bearer token is redacted by its pattern, and the registered secret by its value.
  register_secret("planted-secret-4711");
  EXPECT_EQ(capture("auth Bearer abc.def.ghi\nvalue planted-secret-4711 here\n"),
            "auth Bearer [redacted]\nvalue [redacted] here\n");
}

TEST(CaptureGameOutput, DrainsThePipeWhenTheLogCantBeOpened) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Far more than a pipe holds: the feeder only finishes when the reader keeps reading.
  std::thread feeder([fd = fds[1]] {
    // 256 chunks of 4096 bytes are 1 MiB.
    const std::string chunk(4096, 'y');
    for (int i = 0; i < 256; ++i) {
      if (::write(fd, chunk.data(), chunk.size()) <= 0) break;
    }
    ::close(fd);
  });
  // The capture must keep reading the pipe to its end even without a log file; otherwise the
  // feeder blocks and join never returns.
  auto writer = std::make_shared<GameLogWriter>(dir.path());  // a folder: can't be opened
  capture_game_output(writer, platform::UniqueFd(fds[0]));
  feeder.join();
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

TEST(AppendGameLogLine, RotatesBeforeALineThatWouldPassTheLimit) {
  TempDir dir;
  write_file(dir / "game.log", "earlier output\n");
  write_file(dir / "game.log.1", "older run\n");
  // written is set as if the file already held 5'242'800 bytes. Adding 100 would pass the limit,
  // so game.log replaces game.log.1 before the line is written, and written restarts at 100.
  GameLogFile log{.path = dir / "game.log", .written = 5'242'800};
  open_game_log_file(log);
  append_game_log_line(log, std::string(99, 'z'));  // 100 bytes with its line feed
  EXPECT_EQ(read_file(dir / "game.log"), std::string(99, 'z') + "\n");
  EXPECT_EQ(read_file(dir / "game.log.1"), "earlier output\n");
  EXPECT_EQ(log.written, 100u);

  // One byte less fits exactly.
  GameLogFile fits{.path = dir / "other.log", .written = 5'242'781};
  open_game_log_file(fits);
  append_game_log_line(fits, std::string(98, 'z'));
  EXPECT_FALSE(std::filesystem::exists(dir / "other.log.1"));
  EXPECT_EQ(fits.written, kGameLogLimit);
}

// An empty or absent game.log leaves game.log.1 as it was, so only a log that holds something
// replaces the backup.
TEST(PrepareGameLog, RotatesOnlyANonEmptyLog) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string expected_backup;
  } cases[] = {
      {"previous run", "last run\n", "last run\n"},
      {"empty log keeps the older backup", "", "older\n"},
      {"no log yet", std::nullopt, "older\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "logs" / "game.log";
    write_file(dir / "logs" / "game.log.1", "older\n");
    if (c.current) write_file(path, *c.current);
    prepare_game_log(path);
    EXPECT_EQ(read_file(dir / "logs" / "game.log.1"), c.expected_backup);
  }
  TempDir fresh;
  // Missing parent folders of the log are made.
  prepare_game_log(fresh / "a" / "logs" / "game.log");
  EXPECT_TRUE(std::filesystem::is_directory(fresh / "a" / "logs"));
}

TEST(ReadGameLogTail, PrefersTheCurrentRunAndFallsBack) {
  TempDir dir;
  // With no log files at all there is no tail.
  EXPECT_FALSE(read_game_log_tail(dir.path(), 1000).has_value());

  write_file(dir / "game.log.1", "previous token=abcdefgh\n");
  write_file(dir / "game.log", "");
  // An empty game.log falls back to game.log.1, and the tail is redacted as it is read.
  auto tail = read_game_log_tail(dir.path(), 1000);
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->file_name, "game.log.1");
  EXPECT_EQ(tail->text, "previous token=[redacted]\n");

  write_file(dir / "game.log", "first\nsecond\n");
  // The last 8 bytes of the 13-byte file are the line feed ending first plus "second" and its line
  // feed. The tail drops everything up to and including that first line feed.
  tail = read_game_log_tail(dir.path(), 8);
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->file_name, "game.log");
  EXPECT_EQ(tail->text, "second\n");
}

}  // namespace gamelog_test
}  // namespace vantor
