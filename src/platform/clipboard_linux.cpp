#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/clipboard.h"

// Xlib last: its macros (None, Status, Bool) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantor::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The holder answers the request, and sends each piece of a large text, within the first; the
// whole text comes within the second. The window waits meanwhile, as it does for SDL's own read;
// a holder on the same desktop hands over megabytes in milliseconds.
constexpr auto kStepWait = std::chrono::seconds(1);
constexpr auto kWholeWait = std::chrono::seconds(5);

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
  void operator()(unsigned char* p) const { XFree(p); }
};

// The next event on `display` that `wanted` accepts, waiting until `deadline`; the others are
// dropped (the connection and its window are this read's alone).
template <typename Wanted>
std::optional<XEvent> next_event(Display* display, Clock::time_point deadline, Wanted wanted) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wanted(event)) {
        return event;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return std::nullopt;
    }
    pollfd fd{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

// A window property read whole and deleted (which, in the exchange of pieces, asks for the next).
struct Property {
  Atom type = 0;
  std::string bytes;
};
std::optional<Property> take_property(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units; the server clips it to what the property holds.
  if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  const std::unique_ptr<unsigned char, XFreer> owned(data);
  Property p{.type = type, .bytes = {}};
  if (format == 8 && data != nullptr) {
    p.bytes.assign(reinterpret_cast<const char*>(data), items);
  }
  return p;
}

// Appends what fits of `piece` within `max_bytes` in all.
void keep(std::string& text, const std::string& piece, std::size_t max_bytes) {
  if (text.size() < max_bytes) {
    text.append(piece, 0, std::min(piece.size(), max_bytes - text.size()));
  }
}

// `text` without a character its last bytes start but don't finish.
void drop_cut_character(std::string& text) {
  std::size_t lead = text.size();
  for (int back = 0; back < 4 && lead > 0; ++back) {
    const auto c = static_cast<unsigned char>(text[--lead]);
    if ((c & 0xC0) == 0x80) {
      continue;
    }
    const std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (text.size() - lead < length) {
      text.resize(lead);
    }
    return;
  }
}

}  // namespace

std::optional<std::string> x11_clipboard_text(const NativeWindow& own, std::size_t max_bytes) {
  if (!own.known()) {
    return std::nullopt;
  }
  // A connection of its own, so that no event of the window's is taken from SDL's queue.
  const DisplayHandle handle(XOpenDisplay(nullptr));
  Display* display = handle.get();
  if (display == nullptr) {
    return std::nullopt;
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Window holder = XGetSelectionOwner(display, clipboard);
  if (holder == None || holder == own.x11_window) {
    return std::nullopt;
  }
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom property = XInternAtom(display, "VANTOR_PASTE", False);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XFlush(display);

  const Clock::time_point start = Clock::now();
  const auto notified = next_event(display, start + kStepWait, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window;
  });
  if (!notified || notified->xselection.property == None) {
    return std::string();
  }
  const auto first = take_property(display, window, property);
  if (!first) {
    return std::string();
  }
  std::string text;
  if (first->type == utf8) {
    keep(text, first->bytes, max_bytes);
  } else if (first->type == incr) {
    // Deleting the size (done) asks for the first piece; each piece taken asks for the next, and
    // an empty one ends the text. What is beyond `max_bytes` is taken all the same, so that the
    // holder finishes.
    for (;;) {
      const auto piece_ready =
          next_event(display, std::min(Clock::now() + kStepWait, start + kWholeWait), [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyNewValue;
          });
      if (!piece_ready) {
        break;  // what came so far is kept
      }
      const auto piece = take_property(display, window, property);
      if (!piece || piece->bytes.empty()) {
        break;
      }
      if (piece->type == utf8) {
        keep(text, piece->bytes, max_bytes);
      }
    }
  }
  drop_cut_character(text);
  XDestroyWindow(display, window);
  return text;
}

}  // namespace vantor::platform
