#pragma once

// Starting and waiting for other programs: the game, Easy Anti-Cheat's setup program and
// bootstrapper, the file manager.
//
// Programs are always started from an argument list, never through a shell, so no argument
// is ever read as a command. Every descriptor handed out here is close-on-exec, so a child
// inherits only its three standard streams (and, on request, the one descriptor it runs from).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace vantor::platform {

// How a program ended: with an exit code, or killed by a signal (then there is no code).
struct ExitStatus {
  bool has_code = false;
  int code = 0;              // the exit code (0..255) when has_code
  int signal = 0;            // the signal that ended the program when !has_code
  bool core_dumped = false;  // and the system wrote a core dump of it

  // "exit code: 3" or "signal: 9 (SIGKILL)".
  [[nodiscard]] std::string describe() const;
};

enum class OutputStreams {
  Inherit,  // the child writes where the launcher writes
  Pipes,    // standard output and standard error each go to a new pipe the caller reads
  Discard,  // both go to /dev/null
};

struct SpawnRequest {
  // The program's full path; also the child's argv[0].
  std::filesystem::path program;
  // The arguments after argv[0], each passed as it stands.
  std::vector<std::string> args;
  // The child's working folder; none keeps the launcher's.
  std::optional<std::filesystem::path> working_dir;
  // When >= 0, the child's working folder is this open folder instead, whatever a path to it
  // leads to by now.
  int working_dir_fd = -1;
  // When set, the program run is the file at this path inside the child's working folder, not
  // the one at `program`'s path (which stays argv[0]): with `working_dir_fd`, the program comes
  // from the folder the caller holds.
  std::optional<std::filesystem::path> program_in_working_dir;
  // Set on top of the launcher's own environment, in this order; a name the launcher's
  // environment already holds is replaced.
  std::vector<std::pair<std::string, std::string>> extra_env;
  OutputStreams output = OutputStreams::Inherit;
  // When >= 0, the program is run from this open descriptor rather than looked up again by
  // its path, so that the file that runs is the file the caller checked through it. The
  // descriptor stays open in the child across the exec (a script's interpreter reads it).
  int program_fd = -1;
};

// A started child. Waiting for it is the owner's job; a child dropped without a wait is
// reaped in the background so that it never lingers as a zombie.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // The read ends of the output pipes (OutputStreams::Pipes only); the caller takes them over.
  [[nodiscard]] UniqueFd take_stdout() { return std::move(stdout_); }
  [[nodiscard]] UniqueFd take_stderr() { return std::move(stderr_); }

  // Blocks until the child ends. Only the first call waits; later calls give its answer again.
  [[nodiscard]] std::expected<ExitStatus, std::error_code> wait();
  // Waits at most `limit` for the child to end: its answer when it did (as `wait` gives it), none
  // while it still runs.
  [[nodiscard]] std::optional<std::expected<ExitStatus, std::error_code>> wait_at_most(std::chrono::milliseconds limit);
  // The child's end when it has ended by now, without waiting; none while it runs. Once it has
  // given an end, `wait` gives the same again.
  [[nodiscard]] std::optional<std::expected<ExitStatus, std::error_code>> try_wait();
  // Ends the child at once (SIGKILL). Only before it was waited for: until then its number can't
  // be another process's.
  void kill();

 private:
  friend std::expected<Process, std::error_code> spawn_process(const SpawnRequest& request);
  pid_t pid_ = -1;
  bool waited_ = false;
  std::optional<std::expected<ExitStatus, std::error_code>> result_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Starts the program. Its standard input is /dev/null.
[[nodiscard]] std::expected<Process, std::error_code> spawn_process(const SpawnRequest& request);

// Starts a program and forgets it (it is reaped in the background). True when it started.
[[nodiscard]] bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Finds a program by name in the folders of PATH, as a shell would; none when it isn't there.
[[nodiscard]] std::optional<std::filesystem::path> find_program(const std::string& name);

// Reads at most `size` bytes; 0 means the other end closed. Interrupted reads are repeated.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size);
// Reads until the other end closes and gives all that was read; a failed read ends it early.
[[nodiscard]] std::string read_until_closed(int fd);

// Whether one of this user's processes runs the program file at `path` (another user running
// the same file doesn't count). A running binary can't be
// opened for writing (ETXTBSY); a script is found by a process whose command line names it.
[[nodiscard]] bool program_is_running(const std::filesystem::path& path);

// Opens a folder or an address with the desktop's file manager or browser (xdg-open with the
// target as its one argument). True when the opener started and, within `verdict_wait`, didn't end
// saying it couldn't (a desktop without a program for such a target): an opener still at it when
// the wait ends counts as one that opened. Blocks up to `verdict_wait`: never on the frame's thread.
[[nodiscard]] bool open_with_desktop(const std::string& target,
                                     std::chrono::milliseconds verdict_wait = std::chrono::milliseconds(0));

}  // namespace vantor::platform
