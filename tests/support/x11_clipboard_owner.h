#pragma once

// Another program holding the X clipboard, for the tests that paste on a throw-away X server: it
// owns CLIPBOARD on a connection and a thread of its own and hands its text over as UTF8_STRING,
// in one piece or, above `incr_above` bytes, in pieces of `piece` bytes through the INCR exchange,
// as text editors and xclip do for a large text. Included after every other header, as X11's own
// are: they define macros (None, Status ...) that other headers' names would meet.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace vantor::test {

// Above what size the text goes in pieces, and how large each is.
struct ClipboardPieces {
  std::size_t incr_above = 262144;  // GTK's size for one piece
  std::size_t piece = 65536;
};

class X11ClipboardOwner {
 public:
  // Owns the clipboard once the constructor returns (`owns()`), until the destructor.
  X11ClipboardOwner(const char* display_name, std::string text, ClipboardPieces options = {})
      : text_(std::move(text)), options_(options), display_(XOpenDisplay(display_name)) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    thread_ = std::thread([this] { serve(); });
  }
  X11ClipboardOwner(const X11ClipboardOwner&) = delete;
  X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;
  ~X11ClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  [[nodiscard]] bool owns() const { return owns_; }
  // How many texts were handed over in pieces, and how many in one.
  [[nodiscard]] int incr_transfers() const { return incr_transfers_; }
  [[nodiscard]] int whole_transfers() const { return whole_transfers_; }

 private:
  // One INCR transfer under way: the requestor's window and property, and how far it is.
  struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    std::size_t sent = 0;
  };

  void serve() {
    Transfer transfer;
    while (!stop_) {
      if (XPending(display_) == 0) {
        pollfd fd{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
        poll(&fd, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionRequest) {
        answer(event.xselectionrequest, transfer);
      } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete && transfer.requestor != 0 &&
                 event.xproperty.window == transfer.requestor && event.xproperty.atom == transfer.property) {
        // The requestor took the last piece: the next one, and an empty one at the end.
        const std::size_t n = std::min(options_.piece, text_.size() - std::min(transfer.sent, text_.size()));
        put(transfer.requestor, transfer.property, utf8_, text_.data() + transfer.sent, n);
        if (n == 0) {
          XSelectInput(display_, transfer.requestor, NoEventMask);
          transfer = {};
          ++incr_transfers_;
        } else {
          transfer.sent += n;
        }
        XFlush(display_);
      }
    }
  }

  void answer(const XSelectionRequestEvent& request, Transfer& transfer) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target;
    if (request.target == targets_) {
      const Atom offered[] = {targets_, utf8_};
      XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
    } else if (request.target == utf8_ && text_.size() > options_.incr_above) {
      // The size first (at least it), then the pieces as the requestor deletes the property.
      XSelectInput(display_, request.requestor, PropertyChangeMask);
      const long size = static_cast<long>(text_.size());
      XChangeProperty(display_, request.requestor, reply.property, incr_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      transfer = {.requestor = request.requestor, .property = reply.property, .sent = 0};
    } else if (request.target == utf8_) {
      put(request.requestor, reply.property, utf8_, text_.data(), text_.size());
      ++whole_transfers_;
    } else {
      reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void put(Window window, Atom property, Atom type, const char* bytes, std::size_t size) {
    XChangeProperty(display_, window, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes),
                    static_cast<int>(size));
  }

  std::string text_;
  ClipboardPieces options_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom utf8_ = 0;
  Atom targets_ = 0;
  Atom incr_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> incr_transfers_{0};
  std::atomic<int> whole_transfers_{0};
  std::thread thread_;
};

}  // namespace vantor::test
