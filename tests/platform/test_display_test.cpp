// The throw-away display of tests/support/with_desktop.sh, as the window tests rely on it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>

namespace vantor::platform {
namespace test_display_test {

// A connection to local display `name` (":3") that has sent nothing yet, as a client is while
// it reads its authority file: the server has it, not yet set up. Through the abstract socket
// first, as Xlib goes.
UniqueFd connect_unset_up(const std::string& name) {
  const std::string path = "/tmp/.X11-unix/X" + name.substr(name.find(':') + 1);
  for (const bool abstract : {true, false}) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // a leading NUL names an abstract socket
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (fd.valid() && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  }
  return {};
}

// The first byte of the server's answer to a connection setup without authorisation: 1 when it
// took the client, 0 when it refused; -1 when the connection was dropped or nothing came.
int set_up(const UniqueFd& fd) {
  // Byte order 'l', protocol 11.0, no authorisation name or data.
  const std::array<char, 12> setup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(fd.get(), setup.data(), setup.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(setup.size())) return -1;
  pollfd readable{.fd = fd.get(), .events = POLLIN, .revents = 0};
  if (::poll(&readable, 1, 10'000) != 1) return -1;
  char answer = 0;
  return ::recv(fd.get(), &answer, 1, 0) == 1 ? answer : -1;
}

// A server that resets when its last client leaves drops the connections still in their setup:
// a window opening while a test's short-lived xdotool came and went found no display.
TEST(ThrowAwayDisplay, KeepsAConnectionInItsSetupWhenTheLastClientLeaves) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0' || std::getenv("VANTOR_TEST_DESKTOP") == nullptr) {
    GTEST_SKIP() << "needs the throw-away display of with_desktop.sh";
  }
  const UniqueFd starting = connect_unset_up(name);
  ASSERT_TRUE(starting.valid()) << std::strerror(errno);
  // Taken after `starting`, and the only client set up: its close is the last client leaving.
  Display* passing = XOpenDisplay(name);
  ASSERT_NE(passing, nullptr);
  XCloseDisplay(passing);
  // Its answer comes after the server read the close above.
  Display* later = XOpenDisplay(name);
  ASSERT_NE(later, nullptr);
  XSync(later, False);

  EXPECT_EQ(set_up(starting), 1);
  XCloseDisplay(later);
}

}  // namespace test_display_test
}  // namespace vantor::platform
