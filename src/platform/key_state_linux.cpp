#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/key_state.h"
#include "platform/unique_fd.h"

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace vantor::platform {

namespace {

constexpr std::size_t kKeyBytes = KEY_MAX / 8 + 1;
using KeyBits = std::array<unsigned char, kKeyBytes>;

bool bit(const KeyBits& bits, unsigned code) {
  return code <= KEY_MAX && (bits[code / 8] & (1U << (code % 8))) != 0;
}

int key_wait_timeout(std::chrono::milliseconds limit) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 60'000));
}

// Only key and button events reach this descriptor, so a mouse's motion never wakes a wait.
// Kernels without event masks (before 4.4) refuse it: their waits also wake on motion.
void deliver_only_keys(int fd) {
  std::array<unsigned char, (EV_CNT + 7) / 8> types{};
  types[EV_KEY / 8] = static_cast<unsigned char>(1U << (EV_KEY % 8));
  const input_mask mask{.type = 0,  // type 0 masks the event types themselves
                        .codes_size = static_cast<__u32>(types.size()),
                        .codes_ptr = reinterpret_cast<std::uintptr_t>(types.data())};
  (void)ioctl(fd, EVIOCSMASK, &mask);
}

// The devices' key state through EVIOCGKEY: a read of the kernel's current state, with no
// events consumed and no grab.
class EvdevKeys final : public KeyStateSource {
 public:
  explicit EvdevKeys(std::vector<UniqueFd> devices) : devices_(std::move(devices)) {
    for (const UniqueFd& fd : devices_) {
      deliver_only_keys(fd.get());
      watched_.push_back({.fd = fd.get(), .events = POLLIN, .revents = 0});
    }
  }

  // One read of each device gives its keys and buttons alike, so the scope changes nothing.
  void refresh(KeyScope /*scope*/) override {
    state_.fill(0);
    for (const UniqueFd& fd : devices_) {
      KeyBits bits{};
      if (ioctl(fd.get(), EVIOCGKEY(bits.size()), bits.data()) < 0) continue;
      for (std::size_t i = 0; i < bits.size(); ++i) state_[i] |= bits[i];
    }
  }
  [[nodiscard]] bool down(std::uint16_t code) const override { return bit(state_, code); }

  // The events read are thrown away: the state comes from the next refresh. A device that went
  // away (unplugged) is no longer watched, or every wait would end at once.
  KeyWake wait_for_change(std::chrono::milliseconds limit) override {
    const int ready = ::poll(watched_.data(), watched_.size(), key_wait_timeout(limit));
    if (ready == 0) return KeyWake::Limit;
    if (ready < 0) return KeyWake::Input;  // a signal: look anyway
    for (pollfd& device : watched_) {
      if ((device.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        device.fd = -1;  // poll skips it from now on
      } else if ((device.revents & POLLIN) != 0) {
        std::array<input_event, 64> events{};
        while (::read(device.fd, events.data(), sizeof(events)) == static_cast<ssize_t>(sizeof(events))) {
        }
      }
    }
    return KeyWake::Input;
  }

 private:
  std::vector<UniqueFd> devices_;
  std::vector<pollfd> watched_;  // the devices' descriptors; -1 for one that went away
  KeyBits state_{};
};

class X11KeysSource final : public KeyStateSource {
 public:
  // `raw`: the connection receives XInput 2's raw key and button events.
  X11KeysSource(Display* display, int pointer, bool raw) : display_(display), pointer_(pointer), raw_(raw) {}
  ~X11KeysSource() override { XCloseDisplay(display_); }
  X11KeysSource(const X11KeysSource&) = delete;
  X11KeysSource& operator=(const X11KeysSource&) = delete;

  // Each part is one round trip to the X server: only the asked ones are made.
  void refresh(KeyScope scope) override {
    if (scope == KeyScope::Buttons) {
      std::fill(std::begin(keymap_), std::end(keymap_), '\0');
    } else {
      XQueryKeymap(display_, keymap_);
    }
    buttons_.reset();
    if (scope == KeyScope::Keys || pointer_ < 0) return;
    Window root = 0;
    Window child = 0;
    double root_x = 0;
    double root_y = 0;
    double win_x = 0;
    double win_y = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    if (XIQueryPointer(display_, pointer_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x, &win_y,
                       &buttons, &mods, &group) != 0) {
      for (int b = 1; b < static_cast<int>(buttons_.size()) && b < buttons.mask_len * 8; ++b) {
        buttons_[b] = XIMaskIsSet(buttons.mask, b) != 0;
      }
    }
    XFree(buttons.mask);
  }

  [[nodiscard]] bool down(std::uint16_t code) const override {
    switch (code) {
      case BTN_LEFT:
        return buttons_[1];
      case BTN_MIDDLE:
        return buttons_[2];
      case BTN_RIGHT:
        return buttons_[3];
      // 4 and 5 are the wheel; the side buttons are 8 and 9.
      case BTN_SIDE:
        return buttons_[8];
      case BTN_EXTRA:
        return buttons_[9];
      default:
        break;
    }
    // The X server numbers keys 8 above the kernel.
    const unsigned keycode = code + 8U;
    if (keycode > 255) return false;
    return (static_cast<unsigned char>(keymap_[keycode / 8]) & (1U << (keycode % 8))) != 0;
  }

  // A refresh's round trips read whatever events had come in with their replies into Xlib's
  // queue, where the socket no longer shows them: the queue is emptied first.
  KeyWake wait_for_change(std::chrono::milliseconds limit) override {
    if (!raw_) return KeyWake::Unable;
    if (drain_events()) return KeyWake::Input;
    pollfd connection{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&connection, 1, key_wait_timeout(limit));
    if (ready == 0) return KeyWake::Limit;
    // Data that held no event (or a signal) still counts as a wake: a refresh too many is
    // harmless. A lost connection ends in Xlib's I/O error handler here as in any other call.
    (void)drain_events();
    return KeyWake::Input;
  }

 private:
  // Reads and discards the events waiting, without blocking; true when there was one.
  bool drain_events() {
    bool any = false;
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      any = true;
    }
    return any;
  }

  Display* display_;
  int pointer_;  // the master pointer; -1 without XInput 2
  bool raw_;     // raw key and button events are selected on the root window
  char keymap_[32]{};
  std::bitset<16> buttons_;
};

bool is_keyboard(const KeyBits& caps) {
  return bit(caps, KEY_A) && bit(caps, KEY_Z) && bit(caps, KEY_SPACE);
}
bool is_mouse(const KeyBits& caps) {
  return bit(caps, BTN_LEFT);
}

// The first master pointer: the one every mouse drives unless the desktop set up more.
int master_pointer(Display* display) {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
  int pointer = -1;
  for (int i = 0; i < count && pointer < 0; ++i) {
    if (devices[i].use == XIMasterPointer) pointer = devices[i].deviceid;
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return pointer;
}

// Asks for the raw press and release of every key and button on the root window: the server
// sends them to this connection whichever window has the focus. Motion is left out, so moving
// the mouse wakes nobody.
void select_raw_keys(Display* display) {
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  XISetMask(bits.data(), XI_RawButtonPress);
  XISetMask(bits.data(), XI_RawButtonRelease);
  XIEventMask mask{.deviceid = XIAllMasterDevices, .mask_len = static_cast<int>(bits.size()), .mask = bits.data()};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
}

}  // namespace

std::expected<std::unique_ptr<KeyStateSource>, std::string> open_evdev_keys(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected("no input devices (" + ec.message() + ")");
  std::vector<std::filesystem::path> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().starts_with("event")) names.push_back(it->path());
  }
  std::ranges::sort(names);
  std::vector<UniqueFd> devices;
  bool keyboard = false;
  int refused = 0;
  int last_errno = 0;
  for (const auto& name : names) {
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
      ++refused;
      last_errno = errno;
      continue;
    }
    KeyBits caps{};
    if (ioctl(fd.get(), EVIOCGBIT(EV_KEY, caps.size()), caps.data()) < 0) continue;
    const bool kb = is_keyboard(caps);
    if (kb || is_mouse(caps)) {
      keyboard = keyboard || kb;
      devices.push_back(std::move(fd));
    }
  }
  if (keyboard) return std::make_unique<EvdevKeys>(std::move(devices));
  if (refused > 0) {
    return std::unexpected("no readable keyboard device (" + std::system_category().message(last_errno) + ")");
  }
  return std::unexpected(std::string("no readable keyboard device"));
}

std::expected<X11Keys, std::string> open_x11_keys(const char* display_name) {
  if (display_name == nullptr) display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') return std::unexpected(std::string("no X11 display"));
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return std::unexpected(std::string("the X11 display can’t be opened"));
  int pointer = -1;
  bool raw = false;
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error) != 0) {
    // Raw events reach clients that grab nothing from 2.1 on; 2.0 still answers the pointer.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) == Success && major >= 2) {
      pointer = master_pointer(display);
      raw = major > 2 || minor >= 1;
      if (raw) select_raw_keys(display);
    }
  }
  return X11Keys{std::make_unique<X11KeysSource>(display, pointer, raw), pointer >= 0, raw};
}

KeyReader open_key_reader() {
  KeyReader reader;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  reader.wayland = wayland != nullptr && *wayland != '\0';
  auto evdev = open_evdev_keys("/dev/input");
  if (evdev) {
    reader.source = std::move(*evdev);
    reader.kind = KeyReaderKind::Evdev;
    return reader;
  }
  auto x11 = open_x11_keys(nullptr);
  if (x11) {
    reader.source = std::move(x11->source);
    reader.mouse = x11->mouse;
    reader.kind = KeyReaderKind::X11;
    return reader;
  }
  reader.reason = evdev.error() + ", " + x11.error();
  return reader;
}

}  // namespace vantor::platform
