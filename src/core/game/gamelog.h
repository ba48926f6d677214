#pragma once

// The game log: whatever the running game writes to its standard output and standard error,
// kept in `game.log` beside the launcher's own log so that a bug report can carry the game's
// last words. Every line is made printable (terminal colour codes and control characters
// removed) and redacted like the launcher's log before it is written. The file is rotated to
// `game.log.1` at each start and whenever it would pass 5 MiB.
//
// The log never holds the game up: when the file can't be opened or written, the capture
// threads still drain the pipes and drop what they read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"

namespace vantor {

inline constexpr std::uint64_t kGameLogLimit = 5 * 1024 * 1024;
inline constexpr std::size_t kGameLogReadBlock = 8192;
inline constexpr std::size_t kGameLogLineCap = 16384;

// The fields of one game start's log, behind the writer's mutex.
struct GameLogFile {
  platform::AppendFile file;  // not open when `game.log` couldn't be opened
  std::filesystem::path path;
  std::uint64_t written = 0;  // bytes this writer appended to the current file
  std::uint64_t limit = kGameLogLimit;
};

// Shared by the two capture threads of one game start; each takes the mutex for one whole
// line, so lines of the two streams interleave whole and are never mixed.
class GameLogWriter {
 public:
  // Opens `path` for appending (creating it); without it, lines are read and dropped.
  explicit GameLogWriter(std::filesystem::path path, std::uint64_t limit = kGameLogLimit);

  void append_line(std::string_view bytes);

 private:
  std::mutex mutex_;
  GameLogFile log_;  // guarded by mutex_
};

// Opens `path` for appending as the game log's file is opened: created when missing, shared
// with the game and the bug report. A failure leaves `log.file` closed.
void open_game_log_file(GameLogFile& log);

// Before a start: creates the log's folder, and moves a non-empty old log aside.
void prepare_game_log(const std::filesystem::path& path);

// Moves a log file to its name with ".1" appended, replacing an older one. Failures are ignored.
void rotate_log_file(const std::filesystem::path& path);

// The printable form of one line: escape sequences ("ESC [ ... final") and control characters
// removed, tabs kept.
[[nodiscard]] std::string clean_output_line(std::string_view text);

// Writes one line (decoded, cleaned, redacted, with a line feed), rotating first when it would
// take the file past its limit. A failed write is dropped.
void append_game_log_line(GameLogFile& log, std::string_view bytes);

// The body of a capture thread: reads `pipe` to its end in blocks, cutting lines at line feeds
// and at kGameLogLineCap bytes, and hands each line to the writer.
void capture_game_output(const std::shared_ptr<GameLogWriter>& writer, platform::UniqueFd pipe);

struct GameLogTail {
  std::string file_name;  // "game.log" or "game.log.1"
  std::string text;       // redacted
};

// The last lines of the current game log, or of the previous run's when the current one is
// empty; none when neither has text. For bug reports.
[[nodiscard]] std::optional<GameLogTail> read_game_log_tail(const std::filesystem::path& logs_folder,
                                                            std::size_t max_bytes);

}  // namespace vantor
