/*
 * Tests the tray that create_tray builds over a fake window and a fake tray host, with the icon
 * file written into a temporary directory. Each test creates the tray, drives the host's pointer
 * or menu callbacks, then checks three things: the actions drained from the tray, the show
 * commands the window received, and its repaint count. Dropping the tray must remove the host's
 * icon. A host that refuses must yield a null tray and a log line.
 */
#include "ui/shell/tray.h"

#include <gtest/gtest.h>

#include "support/fake_window.h"
#include "support/log_mark.h"
#include "support/temp_dir.h"
#include "ui/fake_tray.h"
#include "ui/kit/assets.h"

namespace vantor::ui {
namespace tray_test {

class TrayTest : public ::testing::Test {
 protected:
  // Polls until poll_tray_action comes back empty, so the actions keep their queued order and the
  // queue is empty afterwards.
  std::vector<TrayAction> drain(Tray& tray) {
    std::vector<TrayAction> got;
    while (auto a = tray.poll_tray_action()) {
      got.push_back(*a);
    }
    return got;
  }
  // Counts only Visible commands with visible set; hide commands and every other command type are
  // skipped.
  static int shows(const std::vector<WindowCommand>& commands) {
    int n = 0;
    for (const auto& c : commands) {
      if (const auto* v = std::get_if<command::Visible>(&c); v && v->visible) {
        ++n;
      }
    }
    return n;
  }

  std::shared_ptr<test::FakeWindow> window = std::make_shared<test::FakeWindow>();
  testing::FakeTrayHost host;
  test::TempDir dir;
};

TEST_F(TrayTest, IconMenuAndPictureAsTheHostGetsThem) {
  auto tray = create_tray(window, host, dir.path());
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(host.made->spec.tooltip, "Vantor");
  EXPECT_EQ(host.made->spec.menu, (std::vector<std::string>{"Open Vantor", "Quit"}));
  // Under the name the uninstall removes.
  EXPECT_EQ(host.made->spec.icon_png, dir.path() / "vantor.png");
  const auto png = assets::tray_icon();
  const std::string on_disk = test::read_file(host.made->spec.icon_png);
  EXPECT_EQ(on_disk, std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  const auto decoded = decode_image(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 32);
  EXPECT_EQ(decoded->height, 32);
  // Destroying the tray is what must make the host mark its icon as removed.
  tray.reset();
  EXPECT_TRUE(host.made->removed);

  // A host that refuses: no tray, and the reason in the log.
  test::LogMark mark;
  // Set only after the first tray is gone, so the second create_tray meets the refusal.
  host.refuse = true;
  EXPECT_EQ(create_tray(window, host, dir.path()), nullptr);
  EXPECT_TRUE(mark.logged("no tray icon: no watcher"));
}

TEST_F(TrayTest, OnlyALeftReleaseOrDoubleClickOpens) {
  using P = platform::TrayPointer;
  auto tray = create_tray(window, host, dir.path());
  ASSERT_NE(tray, nullptr);
  // Six pointer kinds that must queue no action and send no show command.
  for (P ignored : {P::RightDown, P::RightUp, P::LeftDown, P::Move, P::Enter, P::Leave}) {
    host.pointer(ignored);
  }
  EXPECT_TRUE(drain(*tray).empty());
  EXPECT_EQ(shows(window->take_commands()), 0);

  host.pointer(P::LeftUp);
  host.pointer(P::LeftDouble);
  EXPECT_EQ(drain(*tray), (std::vector<TrayAction>{TrayAction::Open, TrayAction::Open}));
  EXPECT_EQ(shows(window->take_commands()), 2);
  EXPECT_EQ(window->repaints(), 2);
}

TEST_F(TrayTest, MenuItemsByTheirIdentifiers) {
  auto tray = create_tray(window, host, dir.path());
  ASSERT_NE(tray, nullptr);
  host.menu(0);
  host.menu(1);
  host.menu(2);  // not one of ours: only a frame
  EXPECT_EQ(drain(*tray), (std::vector<TrayAction>{TrayAction::Open, TrayAction::Quit}));
  // Three menu calls give two shows but three repaints: the unknown id 2 still repaints.
  EXPECT_EQ(shows(window->take_commands()), 2);
  EXPECT_EQ(window->repaints(), 3);
}

}  // namespace tray_test
}  // namespace vantor::ui
