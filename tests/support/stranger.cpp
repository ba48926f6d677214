/*
 * Lets a root test act as another local user through forked children that drop to the nobody ids
 * before anything else. connect_as_stranger's child sends its counts back through a pipe as raw
 * StrangerConnections bytes; StrangerProcess runs a program until the object kills and reaps it;
 * StrangerLink keeps a dropped child blocked on a pipe until release.
 */
#include "support/stranger.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace vantor::test {
namespace {

// In the child: only calls that are safe after fork in a process with threads.
bool become_stranger() {
  // Groups first and the uid last: once setuid drops root, setgroups and setgid are no longer
  // allowed.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kStrangerId) == 0 && ::setuid(kStrangerId) == 0;
}

constexpr int kMaxConnections = 32;

}  // namespace

bool can_play_stranger() {
  return ::geteuid() == 0;
}

void give_to_stranger(const std::filesystem::path& path) {
  if (::lchown(path.c_str(), kStrangerId, kStrangerId) != 0) throw std::runtime_error("lchown " + path.string());
}

StrangerConnections connect_as_stranger(std::uint16_t port, int count, const std::string& request,
                                        std::chrono::milliseconds wait) {
  if (count > kMaxConnections) count = kMaxConnections;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int wait_ms = static_cast<int>(wait.count());

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(pipe_fds[0]);
    StrangerConnections seen;
    // A failed drop exits without a report, which the parent sees as a short read and throws.
    if (!become_stranger()) ::_exit(3);
    pollfd polls[kMaxConnections];
    int open = 0;
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      // A socket or connect that fails is skipped, so opened may be below count.
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) continue;
      if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      polls[open++] = {.fd = fd, .events = POLLIN, .revents = 0};
    }
    seen.opened = open;
    // One deadline for all: each connection counts as held unless something happened by then.
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int pending = open;
    while (pending > 0) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      // Milliseconds since the start: with a 500 ms wait and 120 ms spent, poll gets 380, so every
      // round shares one deadline.
      const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (spent >= wait_ms) break;
      const int ready = ::poll(polls, static_cast<nfds_t>(open), static_cast<int>(wait_ms - spent));
      if (ready <= 0) break;
      for (int i = 0; i < open; ++i) {
        if (polls[i].fd < 0 || polls[i].revents == 0) continue;
        char byte = 0;
        // Each ready connection is read once without blocking: a byte counts it answered, anything
        // else closed. Its fd becomes -1, which poll then ignores.
        const ssize_t n = ::recv(polls[i].fd, &byte, 1, MSG_DONTWAIT);
        if (n > 0) {
          ++seen.answered;
        } else {
          ++seen.closed;  // an orderly close or a reset
        }
        polls[i].fd = -1;
        --pending;
      }
    }
    seen.held = pending;
    (void)::write(pipe_fds[1], &seen, sizeof seen);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  StrangerConnections seen;
  ssize_t got = 0;
  do {
    // The read returns once the child writes its report or exits; a report of the wrong size
    // throws after the child is reaped.
    got = ::read(pipe_fds[0], &seen, sizeof seen);
  } while (got < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof seen)) throw std::runtime_error("the stranger's child reported nothing");
  return seen;
}

StrangerProcess::StrangerProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (!become_stranger()) ::_exit(3);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

StrangerProcess::~StrangerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void make_sticky_share(const std::filesystem::path& base, const std::filesystem::path& shared,
                       const std::filesystem::path& theirs) {
  namespace fs = std::filesystem;
  // base gets 0755 so the stranger can pass into it; shared then gets exactly 01777, writable by
  // all with the sticky bit.
  fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::create_directory(shared);
  if (::chmod(shared.c_str(), 01777) != 0) throw std::runtime_error("chmod " + shared.string());
  fs::create_directory(theirs);
  give_to_stranger(theirs);
}

StrangerLink::StrangerLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  int go[2];
  if (::pipe(go) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(go[1]);
    char byte = 0;
    // The child drops its ids before waiting, so once release writes the byte only the symlink
    // call is left.
    if (!become_stranger()) ::_exit(3);
    // If the pipe closes without a byte, the child exits 4 and makes no link.
    if (::read(go[0], &byte, 1) != 1) ::_exit(4);
    ::_exit(::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1);
  }
  ::close(go[0]);
  go_ = go[1];
}

StrangerLink::~StrangerLink() {
  if (go_ >= 0) ::close(go_);
  // The pipe is closed first, so a child never released exits at once instead of blocking the wait
  // in made.
  if (pid_ > 0) (void)made();
}

void StrangerLink::release() {
  if (go_ < 0) return;
  if (::write(go_, "x", 1) != 1) throw std::runtime_error("write");
  ::close(go_);
  go_ = -1;
}

bool StrangerLink::made() {
  if (pid_ <= 0) return false;
  int status = 0;
  // pid_ is cleared as the child is waited for, so a later made() or the destructor returns false
  // without waiting again.
  const pid_t waited = ::waitpid(std::exchange(pid_, -1), &status, 0);
  return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vantor::test
