/*
 * Builds the desktop tray icon and carries its clicks over to the window's frame. `create_tray`
 * writes the icon picture into the data folder, asks the host for an icon with a two-item menu,
 * and installs handlers. Each handler pushes a `TrayAction` onto a mutex-guarded queue, shows the
 * window and requests a repaint. The next frame then drains the queue through `poll_tray_action`.
 * The queue is shared between the handlers and the returned `TrayOnHost`, so it stays alive for
 * whichever of them outlasts the other; the `TrayOnHost` also owns the icon.
 */
#include "ui/shell/tray.h"

#include <deque>
#include <mutex>
#include <string_view>

#include "base/atomic_write.h"
#include "base/log.h"
#include "platform/disk.h"
#include "ui/kit/assets.h"

namespace vantor::ui {
namespace {

// The unbounded channel from the tray's handlers to the frame.
struct ActionQueue {
  // Guards `actions`, because `push` runs in the host's handlers while `pop` runs from the frame.
  std::mutex mutex;
  std::deque<TrayAction> actions;

  void push(TrayAction action) {
    std::lock_guard lock(mutex);
    actions.push_back(action);
  }
  // Hands out the oldest action by value, or nullopt when none is queued; it only holds the lock
  // and never waits for an action to arrive.
  std::optional<TrayAction> pop() {
    std::lock_guard lock(mutex);
    if (actions.empty()) {
      return std::nullopt;
    }
    const TrayAction action = actions.front();
    actions.pop_front();
    return action;
  }
};

// Keeps the icon alive together with the queue its handlers feed, so dropping this object drops
// both.
class TrayOnHost final : public Tray {
 public:
  TrayOnHost(std::shared_ptr<ActionQueue> queue, std::unique_ptr<platform::TrayIcon> icon)
      : queue_(std::move(queue)), icon_(std::move(icon)) {}
  std::optional<TrayAction> poll_tray_action() override { return queue_->pop(); }

 private:
  std::shared_ptr<ActionQueue> queue_;
  std::unique_ptr<platform::TrayIcon> icon_;
};

// A window hidden to the tray gets no frames: showing it and asking for one lets the next frame
// take the action.
void deliver(ActionQueue& queue, WindowContext& window, TrayAction action) {
  // The action is queued before the window is shown and repainted, so the frame that the repaint
  // triggers already finds it in the queue.
  queue.push(action);
  window.send(command::Visible{true});
  window.request_repaint();
}

// The picture the tray host reads, written once: left alone when it already holds these bytes.
// It is the launcher's `vantor.png`, which the uninstall removes with its other files.
std::optional<std::filesystem::path> write_icon(const std::filesystem::path& data_folder) {
  const auto png = assets::tray_icon();
  const auto decoded = decode_image(png);
  // Only a picture that decodes to exactly 32×32 is used; anything else means there is no tray at
  // all rather than a wrongly sized icon.
  if (!decoded || decoded->width != 32 || decoded->height != 32) {
    return std::nullopt;
  }
  std::filesystem::path path = data_folder / "vantor.png";
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  // The file is read with a 64 * 1024 size limit, and only a byte-for-byte match with the embedded
  // PNG skips the write; a missing or different file gets rewritten.
  if (auto on_disk = platform::read_whole_file(path, 64 * 1024); on_disk && *on_disk == bytes) {
    return path;
  }
  // A failed write is logged with the path and the error message, and no tray is made.
  if (auto written = write_file_atomically(path, bytes); !written) {
    log_warn("no tray icon: " + path.string() + ": " + written.error().message());
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::unique_ptr<Tray> create_tray(const std::shared_ptr<WindowContext>& window, platform::TrayHost& host,
                                  const std::filesystem::path& data_folder) {
  const auto icon_png = write_icon(data_folder);
  if (!icon_png) {
    return nullptr;
  }
  auto icon = host.create_icon(
      {.id = "vantor-launcher", .icon_png = *icon_png, .tooltip = "Vantor", .menu = {"Open Vantor", "Quit"}});
  if (!icon) {
    log_warn("no tray icon: " + icon.error());
    return nullptr;
  }
  // The code binds `ids[0]` to Open and `ids[1]` to Quit; any other count of menu ids gives no
  // tray.
  const std::vector<std::uint64_t> ids = (*icon)->menu_ids();
  if (ids.size() != 2) {
    return nullptr;
  }
  auto queue = std::make_shared<ActionQueue>();
  (*icon)->set_handlers({
      .on_icon =
          [queue, window](platform::TrayPointer pointer) {
            // Only a left-button release or a left double click opens the window; every other
            // pointer event is ignored.
            if (pointer == platform::TrayPointer::LeftUp || pointer == platform::TrayPointer::LeftDouble) {
              deliver(*queue, *window, TrayAction::Open);
            }
          },
      .on_menu =
          [queue, window, open = ids[0], quit = ids[1]](std::uint64_t item) {
            if (item == open) {
              deliver(*queue, *window, TrayAction::Open);
            } else if (item == quit) {
              deliver(*queue, *window, TrayAction::Quit);
            } else {
              // An unknown menu item queues nothing and only asks for a frame.
              window->request_repaint();
            }
          },
  });
  // The handlers hold their own copies of `queue`, so moving it here leaves them working.
  return std::make_unique<TrayOnHost>(std::move(queue), std::move(*icon));
}

// Looks up the system's tray host and falls back to nullptr when there is none; otherwise it
// builds the tray exactly as the overload above does.
std::unique_ptr<Tray> create_tray(const std::shared_ptr<WindowContext>& window,
                                  const std::filesystem::path& data_folder) {
  auto host = platform::system_tray_host();
  if (!host) {
    return nullptr;
  }
  return create_tray(window, *host, data_folder);
}

}  // namespace vantor::ui
