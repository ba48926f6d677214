#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/disk.h"
#include "platform/process.h"

extern char** environ;

namespace vantor::platform {
namespace {

// The first descriptor after standard input, output and error.
constexpr int kFirstOtherFd = 3;

std::error_code errno_code(int err) {
  return {err, std::generic_category()};
}

// posix_spawn's two helper objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string_view env_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : extra) {
    std::erase_if(env, [&](const std::string& entry) { return env_name(entry) == name; });
    env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::expected<std::pair<UniqueFd, UniqueFd>, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// How a child ended, from the status `waitpid` gave for it.
ExitStatus exit_status_of(int status) {
  if (WIFEXITED(status)) return ExitStatus{.has_code = true, .code = WEXITSTATUS(status)};
  if (!WIFSIGNALED(status)) return ExitStatus{};
  return ExitStatus{.has_code = false, .signal = WTERMSIG(status), .core_dumped = WCOREDUMP(status) != 0};
}

std::expected<ExitStatus, std::error_code> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_code(errno));
  }
  return exit_status_of(status);
}

// Reaps a child nobody waits for, so it doesn't stay a zombie.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] { (void)wait_for(pid); }).detach();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
    // Without a thread the child stays a zombie until the launcher ends; nothing else breaks.
  }
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (has_code) return "exit code: " + std::to_string(code);
  const char* abbrev = sigabbrev_np(signal);
  return "signal: " + std::to_string(signal) + (abbrev != nullptr ? std::string(" (SIG") + abbrev + ")" : "");
}

Process::~Process() {
  if (pid_ > 0 && !waited_) reap_in_background(pid_);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      waited_(other.waited_),
      result_(std::move(other.result_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !waited_) reap_in_background(pid_);
    pid_ = std::exchange(other.pid_, -1);
    waited_ = other.waited_;
    result_ = std::move(other.result_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

std::expected<ExitStatus, std::error_code> Process::wait() {
  if (!result_) {
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    result_ = wait_for(pid_);
    waited_ = true;
  }
  return *result_;
}

std::optional<std::expected<ExitStatus, std::error_code>> Process::try_wait() {
  if (!result_) {
    if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
    int status = 0;
    // Without waiting, nothing can interrupt it.
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return std::nullopt;
    result_ = ended < 0 ? std::expected<ExitStatus, std::error_code>(std::unexpected(errno_code(errno)))
                        : std::expected<ExitStatus, std::error_code>(exit_status_of(status));
    waited_ = true;
  }
  return result_;
}

std::optional<std::expected<ExitStatus, std::error_code>> Process::wait_at_most(std::chrono::milliseconds limit) {
  if (result_ || pid_ <= 0) return wait();
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto ended = try_wait()) return ended;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, deadline - now));
  }
}

void Process::kill() {
  if (pid_ > 0 && !waited_) (void)::kill(pid_, SIGKILL);
}

std::expected<Process, std::error_code> spawn_process(const SpawnRequest& request) {
  if (request.program_in_working_dir && request.program_in_working_dir->is_absolute()) {
    return std::unexpected(errno_code(EINVAL));
  }
  SpawnSetup setup;
  int err = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  UniqueFd out_read, out_write, err_read, err_write;
  if (request.output == OutputStreams::Pipes) {
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto errp = make_pipe();
    if (!errp) return std::unexpected(errp.error());
    out_read = std::move(out->first);
    out_write = std::move(out->second);
    err_read = std::move(errp->first);
    err_write = std::move(errp->second);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
    if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  } else if (request.output == OutputStreams::Discard) {
    if (err == 0) err = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (err == 0) err = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (err == 0 && request.working_dir_fd >= 0) {
    err = posix_spawn_file_actions_addfchdir_np(&setup.actions, request.working_dir_fd);
  } else if (err == 0 && request.working_dir) {
    err = posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir->c_str());
  }
  // A relative path is looked up from the working folder the child has by then.
  std::string exec_path =
      request.program_in_working_dir ? request.program_in_working_dir->string() : request.program.string();
  // The child gets the three standard streams and, when the program runs from its checked
  // descriptor, that one as descriptor 3; everything else closes. Libraries open descriptors of
  // their own without close-on-exec (libcurl's sockets), and a child must not hold them.
  int first_closed = kFirstOtherFd;
  if (request.program_fd >= 0) {
    // The child's duplicate has no close-on-exec flag (also when the numbers are equal); the
    // launcher's own descriptor keeps its flag.
    if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, request.program_fd, kFirstOtherFd);
    exec_path = "/proc/self/fd/" + std::to_string(kFirstOtherFd);
    first_closed = kFirstOtherFd + 1;
  }
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);

  // The child starts with no blocked signals and every signal at its default action, whatever
  // the launcher ignores (a game expects SIGPIPE to work as usual).
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (err == 0) err = posix_spawnattr_setsigmask(&setup.attr, &empty);
  if (err == 0) err = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (err == 0) err = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (err != 0) return std::unexpected(errno_code(err));

  std::vector<std::string> argv_texts;
  argv_texts.reserve(request.args.size() + 1);
  argv_texts.push_back(request.program.string());
  argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
  auto argv = pointers(argv_texts);
  auto env_texts = child_environment(request.extra_env);
  auto envp = pointers(env_texts);

  pid_t pid = -1;
  err = ::posix_spawn(&pid, exec_path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (err != 0) return std::unexpected(errno_code(err));

  Process process;
  process.pid_ = pid;
  process.stdout_ = std::move(out_read);
  process.stderr_ = std::move(err_read);
  // The write ends close here, so the readers see the end once the child (and anything it
  // started) closes its copies.
  return process;
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto process = spawn_process({.program = program, .args = args, .output = OutputStreams::Discard});
  return process.has_value();  // the dropped Process is reaped in the background
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty()) {
      auto candidate = std::filesystem::path(folder) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno_code(errno));
  }
}

std::string read_until_closed(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    auto got = read_some(fd, buffer, sizeof buffer);
    if (!got || *got == 0) return text;
    text.append(buffer, *got);
  }
}

namespace {

bool starts_with_shebang(int fd) {
  char head[2] = {};
  return ::pread(fd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
}

// The NUL-separated arguments of a process; empty when it can't be read (gone, or not ours).
std::vector<std::string> command_line_of(const std::string& pid) {
  const std::string raw = read_whole_file("/proc/" + pid + "/cmdline").value_or("");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    args.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// Whether a process runs `script` through an interpreter: one of its first arguments names the
// same file, relative arguments resolved against that process's working folder.
bool runs_script(const std::string& pid, const std::filesystem::path& script, const struct stat& script_stat) {
  const std::string file_name = script.filename().string();
  const auto args = command_line_of(pid);
  // An interpreter puts the script within its first few arguments ("sh -e game.sh").
  for (std::size_t i = 0; i < args.size() && i < 4; ++i) {
    const std::string& arg = args[i];
    if (!arg.ends_with(file_name)) continue;
    std::filesystem::path candidate(arg);
    if (candidate.is_relative()) candidate = std::filesystem::path("/proc/" + pid + "/cwd") / candidate;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && st.st_dev == script_stat.st_dev && st.st_ino == script_stat.st_ino) {
      return true;
    }
  }
  return false;
}

// Whether a process runs the program file itself.
bool runs_binary(const std::string& pid, const struct stat& program_stat) {
  struct stat st {};
  const std::string exe = "/proc/" + pid + "/exe";
  return ::stat(exe.c_str(), &st) == 0 && st.st_dev == program_stat.st_dev && st.st_ino == program_stat.st_ino;
}

// Whether one of this user's processes passes `runs`. Other users' processes don't count: what
// they run is no sign that this user's game is running.
template <typename Runs>
bool own_process_that(const Runs& runs) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  const uid_t me = ::geteuid();
  bool found = false;
  while (!found) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc's readdir races only on one stream, and this one is ours.
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat owner {};
    const std::string dir = "/proc/" + pid;
    if (::stat(dir.c_str(), &owner) != 0 || owner.st_uid != me) continue;
    found = runs(pid);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

bool program_is_running(const std::filesystem::path& path) {
  UniqueFd readable(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!readable.valid() || ::fstat(readable.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bool executing = false;
  {
    // Nothing is written: the open only asks whether the kernel would let go of the file, a
    // quick answer when nobody at all runs it.
    UniqueFd writable(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    executing = !writable.valid() && errno == ETXTBSY;
  }
  if (executing) return own_process_that([&](const std::string& pid) { return runs_binary(pid, st); });
  // A script isn't held by the kernel while it runs; its interpreter names it instead.
  if (!starts_with_shebang(readable.get())) return false;
  return own_process_that([&](const std::string& pid) { return runs_script(pid, path, st); });
}

bool open_with_desktop(const std::string& target, std::chrono::milliseconds verdict_wait) {
  const auto opener = find_program("xdg-open");
  if (!opener) return false;
  auto process = spawn_process({.program = *opener, .args = {target}, .output = OutputStreams::Discard});
  if (!process) return false;
  if (verdict_wait.count() <= 0) return true;  // the dropped Process is reaped in the background
  const auto ended = process->wait_at_most(verdict_wait);
  return !ended || (*ended && ended->value().has_code && ended->value().code == 0);
}

}  // namespace vantor::platform
