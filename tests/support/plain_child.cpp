/*
 * Runs a program with its standard output on a pipe and returns all it wrote, started either by
 * posix_spawn or by fork and execve. The pipe is made close-on-exec, so the child keeps only the
 * copy duplicated onto descriptor 1.
 */
#include "support/plain_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vantor::test {
namespace {

std::vector<char*> pointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// Reads the child's standard output (the read end of `out`) to its end, then waits for it.
std::string output_then_wait(pid_t pid, int out) {
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  // The child is reaped only after the pipe is drained, so a child that writes more than the pipe
  // holds never blocks against a parent stuck in waitpid.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return output;
}

}  // namespace

std::string output_of_plain_child(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args = pointers(argv);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is closed before reading; otherwise the pipe never reaches end of file
  // and the read loop never ends.
  std::string output = spawned == 0 ? output_then_wait(pid, out[0]) : std::string();
  ::close(out[0]);
  return output;
}

std::string output_of_forked_child(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<char*> args = pointers(argv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between the fork and the exec.
    if (::dup2(out[1], STDOUT_FILENO) == STDOUT_FILENO) ::execve(args[0], args.data(), environ);
    ::_exit(127);
  }
  ::close(out[1]);
  // A failed fork gives an empty text; a child whose dup2 or execve fails exits with 127 without
  // writing.
  std::string output = pid > 0 ? output_then_wait(pid, out[0]) : std::string();
  ::close(out[0]);
  return output;
}

}  // namespace vantor::test
