/*
 * Copies the running game's standard output and error into a size-capped log file. Two capture
 * threads cut the pipe bytes into lines and pass each one to a shared writer, which holds its
 * mutex for the whole line, rotation included. Each line is made valid UTF-8, stripped of escape
 * sequences and control characters, and redacted before it is appended. prepare_game_log runs
 * before a start to set the previous log aside, and read_game_log_tail reads the current or
 * previous log back for a bug report.
 */
#include "core/game/gamelog.h"

#include <array>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace vantor {

// `written` starts at zero, so bytes already in an existing file don't count toward the limit.
GameLogWriter::GameLogWriter(std::filesystem::path path, std::uint64_t limit) {
  log_.path = std::move(path);
  log_.limit = limit;
  open_game_log_file(log_);
}

// Rotation happens under this same lock, so the other stream can't write between the close and the
// reopen.
void GameLogWriter::append_line(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  append_game_log_line(log_, bytes);
}

void open_game_log_file(GameLogFile& log) {
  auto opened = platform::AppendFile::open(log.path);
  log.file = opened ? std::move(*opened) : platform::AppendFile();
}

void prepare_game_log(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder that can't be made leaves the game without its log; the game still starts.
  (void)platform::make_folders(path.parent_path(), platform::FolderAccess::OwnerOnly);
  // A missing log sets `ec`, and an empty one has size 0; in both cases nothing is moved aside.
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0) rotate_log_file(path);
}

void rotate_log_file(const std::filesystem::path& path) {
  std::filesystem::path backup = path;
  backup += ".1";
  std::error_code ignored;
  // Only one older generation is kept: `game.log.1` is discarded before `game.log` takes its name.
  std::filesystem::remove(backup, ignored);
  std::filesystem::rename(path, backup, ignored);
}

std::string clean_output_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    // For example, "\x1B[31mred" drops ESC, '[', '3', '1' and the final 'm' (0x6D), and keeps
    // "red".
    if (c == 0x1B) {
      if (pos < text.size() && text[pos] == '[') {
        // A control sequence runs to its final character, '@' to '~'; cut short, it runs to
        // the end of the line.
        ++pos;
        while (pos < text.size()) {
          const char32_t inner = decode_utf8(text, pos);
          if (inner >= 0x40 && inner <= 0x7E) break;
        }
      }
      continue;  // a lone ESC goes; what follows it is judged on its own
    }
    // The original bytes of the character are copied, not re-encoded. Other control characters,
    // including CR, are dropped.
    if (c == '\t' || !is_control_char(c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

void append_game_log_line(GameLogFile& log, std::string_view bytes) {
  // Cleaning needs valid UTF-8 to decode, and redaction runs on the same form that is written.
  std::string line = redact_secrets(clean_output_line(to_valid_utf8(bytes)));
  line += '\n';
  const std::uint64_t n = line.size();
  // With a 5 MiB limit, 20 bytes left to the limit and a 30-byte line, the file is rotated and the
  // line opens the new file.
  if (log.limit < log.written + n) {
    log.file.close();
    rotate_log_file(log.path);
    open_game_log_file(log);
    log.written = 0;
  }
  if (!log.file.is_open()) return;
  // Only appends that succeed count toward the limit.
  if (log.file.append(line)) log.written += n;
}

// Reading goes on even when the log is closed, so the game's pipe keeps draining.
void capture_game_output(const std::shared_ptr<GameLogWriter>& writer, platform::UniqueFd pipe) {
  std::string line;
  line.reserve(kGameLogLineCap);
  std::array<char, kGameLogReadBlock> block;
  auto write_out = [&] {
    writer->append_line(line);
    line.clear();
  };
  while (true) {
    const auto n = platform::read_some(pipe.get(), block.data(), block.size());
    // A read error or end of file (0 bytes) both end the loop; a partial line is still written
    // below.
    if (!n || *n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) {
      if (block[i] == '\n') {
        write_out();
        continue;
      }
      line += block[i];
      // 40000 bytes with no line feed become lines of 16384, 16384 and 7232 bytes. A line feed
      // right after a cut writes an empty line.
      if (line.size() == kGameLogLineCap) write_out();
    }
  }
  if (!line.empty()) write_out();
}

std::optional<GameLogTail> read_game_log_tail(const std::filesystem::path& logs_folder, std::size_t max_bytes) {
  // The current log is tried first, then the previous run's.
  for (const char* name : {"game.log", "game.log.1"}) {
    const auto path = logs_folder / name;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) continue;
    std::string text = read_file_tail(path, max_bytes);
    if (text.empty()) continue;
    return GameLogTail{.file_name = name, .text = redact_secrets(text)};
  }
  return std::nullopt;
}

}  // namespace vantor
