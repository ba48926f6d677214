#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <future>
#include <mutex>

#include "platform/gtk_thread.h"
#include "platform/tray.h"

namespace vantor::platform {
namespace {

// The handlers, shared with the menu items' signal data; replaced from any thread, called on the
// GTK thread.
struct HandlerSlot {
  std::mutex mutex;
  TrayHandlers handlers;
};

struct ItemData {
  std::shared_ptr<HandlerSlot> slot;
  std::uint64_t id = 0;
};

std::atomic<std::uint64_t> g_next_item_id{1};

void on_item_activate(GtkMenuItem* /*item*/, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  std::function<void(std::uint64_t)> on_menu;
  {
    std::lock_guard lock(item->slot->mutex);
    on_menu = item->slot->handlers.on_menu;
  }
  if (on_menu) {
    on_menu(item->id);
  }
}

void free_item_data(gpointer data, GClosure* /*closure*/) {
  delete static_cast<ItemData*>(data);
}

class IndicatorIcon final : public TrayIcon {
 public:
  IndicatorIcon(AppIndicator* indicator, GtkWidget* menu, std::vector<std::uint64_t> ids,
                std::shared_ptr<HandlerSlot> slot)
      : indicator_(indicator), menu_(menu), ids_(std::move(ids)), slot_(std::move(slot)) {}
  IndicatorIcon(const IndicatorIcon&) = delete;
  IndicatorIcon& operator=(const IndicatorIcon&) = delete;
  ~IndicatorIcon() override {
    run_on_gtk([indicator = indicator_, menu = menu_] {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    });
  }

  std::vector<std::uint64_t> menu_ids() const override { return ids_; }
  void set_handlers(TrayHandlers handlers) override {
    std::lock_guard lock(slot_->mutex);
    slot_->handlers = std::move(handlers);
  }

 private:
  AppIndicator* indicator_;
  GtkWidget* menu_;
  std::vector<std::uint64_t> ids_;
  std::shared_ptr<HandlerSlot> slot_;
};

class IndicatorHost final : public TrayHost {
 public:
  std::expected<std::unique_ptr<TrayIcon>, std::string> create_icon(const TraySpec& spec) override {
    std::promise<std::expected<std::unique_ptr<TrayIcon>, std::string>> made;
    auto answer = made.get_future();
    if (!run_on_gtk([&spec, &made] { made.set_value(make(spec)); })) {
      return std::unexpected(std::string("GTK isn't running"));
    }
    return answer.get();
  }

 private:
  // On the GTK thread.
  static std::expected<std::unique_ptr<TrayIcon>, std::string> make(const TraySpec& spec) {
    auto slot = std::make_shared<HandlerSlot>();
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    std::vector<std::uint64_t> ids;
    GtkWidget* first = nullptr;
    for (const std::string& label : spec.menu) {
      GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
      const std::uint64_t id = g_next_item_id++;
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemData{slot, id}, free_item_data,
                            GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      gtk_widget_show(item);
      ids.push_back(id);
      if (first == nullptr) {
        first = item;
      }
    }
    const std::string folder = spec.icon_png.parent_path().string();
    const std::string name = spec.icon_png.stem().string();
    AppIndicator* indicator = app_indicator_new_with_path(spec.id.c_str(), name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (indicator == nullptr) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
      return std::unexpected(std::string("the app indicator can't be made"));
    }
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_icon_full(indicator, name.c_str(), spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (first != nullptr) {
      app_indicator_set_secondary_activate_target(indicator, first);
    }
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::make_unique<IndicatorIcon>(indicator, menu, std::move(ids), std::move(slot));
  }
};

// Whether a StatusNotifier watcher is on the session bus; asked once, waiting at most 1 s.
bool has_status_notifier_watcher() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Whether an old-style system tray owns the display's tray selection; on the GTK thread.
bool has_system_tray() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return false;
  }
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  const Atom selection = XInternAtom(x, name.c_str(), False);
  return XGetSelectionOwner(x, selection) != None;
}

}  // namespace

std::shared_ptr<TrayHost> system_tray_host() {
  if (!gtk_started()) {
    return nullptr;
  }
  if (!has_status_notifier_watcher()) {
    std::promise<bool> tray;
    auto answer = tray.get_future();
    if (!run_on_gtk([&tray] { tray.set_value(has_system_tray()); }) || !answer.get()) {
      return nullptr;
    }
  }
  return std::make_shared<IndicatorHost>();
}

}  // namespace vantor::platform
