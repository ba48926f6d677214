#pragma once

// Another user of this computer, played by a child process that gives up root for the `nobody`
// account. Only a test running as root can play it; the others skip with kNoStranger.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantor::test {

inline constexpr uid_t kStrangerId = 65534;  // nobody / nogroup
inline constexpr const char* kNoStranger = "playing another user takes root (a child drops to another uid)";

[[nodiscard]] bool can_play_stranger();

// Gives `path` (not following a link) to the stranger.
void give_to_stranger(const std::filesystem::path& path);

// What the stranger saw of the connections it opened to 127.0.0.1.
struct StrangerConnections {
  int opened = 0;    // connections the listener's system accepted
  int closed = 0;    // closed by the other end without a byte back
  int answered = 0;  // got bytes back
  int held = 0;      // neither, when the wait ended
};

// In a child running as the stranger: opens `count` connections to `port`, sends `request` on
// each (nothing when empty), then waits until each is closed or answered, or `wait` has passed.
[[nodiscard]] StrangerConnections connect_as_stranger(std::uint16_t port, int count, const std::string& request,
                                                      std::chrono::milliseconds wait);

// A program running as the stranger until the object goes.
class StrangerProcess {
 public:
  StrangerProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
  ~StrangerProcess();
  StrangerProcess(const StrangerProcess&) = delete;
  StrangerProcess& operator=(const StrangerProcess&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// In `base` (opened for others to pass through): `shared`, a folder anyone may add a name to but
// only a name's owner rename or delete (sticky, as /tmp), and `theirs`, a folder of the stranger's.
void make_sticky_share(const std::filesystem::path& base, const std::filesystem::path& shared,
                       const std::filesystem::path& theirs);

// A link of the stranger's, waiting in a child to be put at `link` (leading to `target`) the
// moment `release` is called: the race of a stranger against the launcher making a folder there.
class StrangerLink {
 public:
  StrangerLink(const std::filesystem::path& target, const std::filesystem::path& link);
  ~StrangerLink();
  StrangerLink(const StrangerLink&) = delete;
  StrangerLink& operator=(const StrangerLink&) = delete;

  void release();
  // Waits for the child: true when its link went in.
  [[nodiscard]] bool made();

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

}  // namespace vantor::test
