#pragma once

// What a window manager sends a window when the player closes it, for the tests that drive
// windows on a throw-away X server. Included after every other header, as X11's own are: they
// define macros (None, Status ...) that other headers' names would meet.

#include <X11/Xlib.h>

namespace vantor::test {

inline void send_close_request(Display* display, Window window) {
  XClientMessageEvent message{};
  message.type = ClientMessage;
  message.window = window;
  message.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  message.format = 32;
  message.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  message.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
  XSync(display, False);
}

}  // namespace vantor::test
