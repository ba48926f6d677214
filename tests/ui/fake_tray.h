/*
 * Fakes a tray host for UI tests. Each successful create_icon makes a fresh Made record, shared by
 * the host's made field and the returned Icon, so the test can read the icon's spec, the handlers
 * the code under test installed, and whether the Icon was destroyed. Setting refuse makes creation
 * fail with an error instead. pointer and menu call the installed handlers and so need a
 * successful create_icon and a set_handlers call first.
 */
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace vantor::ui::testing {

// A tray host that keeps what the icon was made with and lets the test be the player.
class FakeTrayHost final : public platform::TrayHost {
 public:
  struct Made {
    platform::TraySpec spec;
    platform::TrayHandlers handlers;
    bool removed = false;
  };
  std::expected<std::unique_ptr<platform::TrayIcon>, std::string> create_icon(const platform::TraySpec& spec) override {
    if (refuse) {
      return std::unexpected(std::string("no watcher"));
    }
    // A new record replaces the host's pointer; an older Icon still holds its own record, so made
    // always follows the latest icon.
    made = std::make_shared<Made>(Made{spec, {}, false});
    return std::make_unique<Icon>(made);
  }

  void pointer(platform::TrayPointer p) { made->handlers.on_icon(p); }
  // Indexes 0 and 1 are the ids the icon reports in menu_ids; index 2 sends an id outside them.
  void menu(std::size_t index) { made->handlers.on_menu(ids[index]); }

  bool refuse = false;
  std::shared_ptr<Made> made;
  static constexpr std::uint64_t ids[] = {41, 42, 99};

 private:
  class Icon final : public platform::TrayIcon {
   public:
    explicit Icon(std::shared_ptr<Made> made) : made_(std::move(made)) {}
    ~Icon() override { made_->removed = true; }
    std::vector<std::uint64_t> menu_ids() const override { return {ids[0], ids[1]}; }
    void set_handlers(platform::TrayHandlers handlers) override { made_->handlers = std::move(handlers); }

   private:
    std::shared_ptr<Made> made_;
  };
};

}  // namespace vantor::ui::testing
