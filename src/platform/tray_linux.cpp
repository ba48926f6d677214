/*
 * Builds the tray icon on top of GTK and D-Bus, choosing per icon between a StatusNotifierItem
 * exported on the session bus and a GtkStatusIcon docked in an X11 system tray.
 * GtkTrayHost::create_icon asks the bus about a watcher on the calling thread, then has the GTK
 * thread run make_icon, which fills a heap TrayParts, builds the GTK menu first (that step assigns
 * the item ids both menus share), then tries the bus item and falls back to the status icon. All
 * GTK and D-Bus callbacks receive the TrayParts pointer and run on the GTK thread; they reach the
 * caller's handlers only through the shared HandlerSlot, which any thread may refill. GtkTrayIcon
 * keeps copies of the ids and the slot so its methods never touch TrayParts, whose teardown is
 * handed back to the GTK thread.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>

#include "platform/gtk_thread.h"
#include "platform/tray.h"

namespace vantor::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Bounds every blocking and fire-and-forget call made to the bus about an item, so a hung watcher
// or bus daemon stalls the GTK thread for at most two seconds per call.
constexpr int kCallTimeoutMs = 2000;

// Introspection data for the one interface registered at kItemPath; item_property and item_method
// answer every property and method named here.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The handlers, replaced from any thread, called on the GTK thread.
struct HandlerSlot {
  // Guards only the copy and replacement of handlers, never the call into them.
  std::mutex mutex;
  TrayHandlers handlers;

  // Copies the handler under the lock and calls it after releasing it, so a handler may itself
  // call set_handlers without deadlocking, and a replacement made meanwhile cannot destroy the
  // function while it runs.
  void icon(TrayPointer pointer) {
    std::function<void(TrayPointer)> on_icon;
    {
      std::lock_guard lock(mutex);
      on_icon = handlers.on_icon;
    }
    if (on_icon) {
      on_icon(pointer);
    }
  }
  void menu(std::uint64_t id) {
    std::function<void(std::uint64_t)> on_menu;
    {
      std::lock_guard lock(mutex);
      on_menu = handlers.on_menu;
    }
    if (on_menu) {
      on_menu(id);
    }
  }
};

// Per menu item callback data: the id to report and a share of the slot, so the slot lives as long
// as any menu item that can still fire.
struct ItemData {
  std::shared_ptr<HandlerSlot> slot;
  std::uint64_t id = 0;
};

// Ids start at 1 and are unique across every icon made in the process, so 0 never names an item.
std::atomic<std::uint64_t> g_next_item_id{1};
// Numbers the bus names of the items in this process, so a second icon never asks for the first
// one's name.
std::atomic<unsigned> g_next_item_number{1};

// Destroy notify for the signal connections below; each ItemData is freed once, when its
// connection goes away with the menu item.
void free_item_data(gpointer data, GClosure* /*closure*/) {
  delete static_cast<ItemData*>(data);
}

void on_gtk_item_activate(GtkMenuItem* /*item*/, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  item->slot->menu(item->id);
}

void on_dbus_item_activated(DbusmenuMenuitem* /*item*/, guint /*timestamp*/, gpointer data) {
  const auto* item = static_cast<ItemData*>(data);
  item->slot->menu(item->id);
}

// Everything one icon holds; made, used and freed on the GTK thread only.
struct TrayParts {
  // Shared with GtkTrayIcon, which replaces the handlers in it from any thread.
  std::shared_ptr<HandlerSlot> slot = std::make_shared<HandlerSlot>();
  // Filled by make_popup_menu, one id per label in order; make_exported_menu reuses them, so a
  // click reports the same id whichever menu was used.
  std::vector<std::uint64_t> ids;
  TraySpec spec;
  GtkWidget* menu = nullptr;  // the menu this process pops up itself

  // On a StatusNotifier host.
  GDBusConnection* bus = nullptr;
  std::string service;  // the well-known name the item is registered under
  // Each of these stays 0, empty or null until its step succeeds, which is what lets take_off_bus
  // run on a half-built item and run twice.
  guint object_id = 0;
  guint watch_id = 0;
  std::string watcher_owner;   // the watcher instance the item is registered with
  GVariant* pixmap = nullptr;  // IconPixmap, floating reference sunk
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;

  // On an old-style (XEmbed) system tray.
  GtkStatusIcon* status_icon = nullptr;
};

// The icon as a StatusNotifier pixmap: ARGB32 in network byte order. Empty when the file can't
// be read; the host then looks the icon up by name in the theme path.
GVariant* icon_pixmap(const std::filesystem::path& png) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (loaded != nullptr) {
    // Forces four channels even for a PNG with no alpha, so every pixel below is exactly four
    // bytes; the row stride may still include padding, hence the separate row pointer.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    std::vector<guchar> argb;
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guchar* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        // Reorders RGBA to ARGB bytes: a pixel with R=255, G=0, B=0, A=128 becomes 128, 255, 0, 0,
        // which read big-endian is the ARGB32 value the property wants.
        argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
      }
    }
    g_object_unref(rgba);
    g_variant_builder_add(&pixmaps, "(ii@ay)", width, height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // With an unreadable file the array simply has no entries; sinking the reference makes TrayParts
  // the owner until take_off_bus drops it.
  return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

// Pops the menu up where the pointer is, for hosts that ask the item to show it.
void pop_up_menu(TrayParts& parts, GtkMenuPositionFunc position, gpointer position_data, guint button, guint32 time) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(parts.menu), nullptr, nullptr, position, position_data, button, time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// --- StatusNotifierItem ---------------------------------------------------------------------

GVariant* item_property(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                        const gchar* /*interface*/, const gchar* name, GError** error, gpointer data) {
  const auto* parts = static_cast<TrayParts*>(data);
  const std::string_view property(name);
  // The file's folder and stem become the theme path and icon name: for icons/tray.png the host is
  // told the path icons and the name tray.
  const std::string folder = parts->spec.icon_png.parent_path().string();
  const std::string icon = parts->spec.icon_png.stem().string();
  if (property == "Category") {
    return g_variant_new_string("ApplicationStatus");
  }
  if (property == "Id") {
    return g_variant_new_string(parts->spec.id.c_str());
  }
  if (property == "Title") {
    return g_variant_new_string(parts->spec.tooltip.c_str());
  }
  if (property == "Status") {
    return g_variant_new_string("Active");
  }
  if (property == "WindowId") {
    return g_variant_new_int32(0);
  }
  if (property == "IconThemePath") {
    return g_variant_new_string(folder.c_str());
  }
  if (property == "IconName") {
    return g_variant_new_string(icon.c_str());
  }
  if (property == "IconPixmap") {
    // The stored pixmap is kept for later requests, so each answer gets its own reference.
    return g_variant_ref(parts->pixmap);
  }
  if (property == "OverlayIconName" || property == "AttentionIconName") {
    return g_variant_new_string("");
  }
  if (property == "ToolTip") {
    // Only the tooltip's title field carries text; the icon name and description are empty and it
    // has no pixmaps.
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         parts->spec.tooltip.c_str(), "");
  }
  if (property == "ItemIsMenu") {
    return g_variant_new_boolean(FALSE);
  }
  if (property == "Menu") {
    return g_variant_new_object_path(kMenuPath);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void item_method(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/, const gchar* /*interface*/,
                 const gchar* method, GVariant* /*parameters*/, GDBusMethodInvocation* invocation, gpointer data) {
  auto* parts = static_cast<TrayParts*>(data);
  const std::string_view name(method);
  // The reply is sent before any work, so the host's call completes even when the handler or the
  // menu popup takes a while.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") {
    // Hosts call Activate for a finished primary click on the icon: the left button's release
    // as the player sees it.
    parts->slot->icon(TrayPointer::LeftUp);
  } else if (name == "ContextMenu") {
    // A null position function places the menu at the pointer; button 0 since no button event
    // started this popup.
    pop_up_menu(*parts, nullptr, nullptr, 0, gtk_get_current_event_time());
  }
  // SecondaryActivate (a middle click) and Scroll do nothing.
}

// Only success is reported, the error is dropped; NO_AUTO_START keeps the bus from launching a
// service to answer. When reply is given the caller owns the returned value and must unref it.
[[nodiscard]] bool call_bus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                            const char* method, GVariant* args, const GVariantType* reply_type,
                            GVariant** reply = nullptr) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, name, path, interface, method, args, reply_type,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  if (answer == nullptr) {
    return false;
  }
  if (reply != nullptr) {
    *reply = answer;
  } else {
    g_variant_unref(answer);
  }
  return true;
}

[[nodiscard]] bool register_with_watcher(GDBusConnection* bus, const std::string& service) {
  return call_bus(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                  g_variant_new("(s)", service.c_str()), nullptr);
}

// A watcher that starts again (the panel restarted) has forgotten the item: tell the new one.
void on_watcher_appeared(GDBusConnection* bus, const gchar* /*name*/, const gchar* owner, gpointer data) {
  auto* parts = static_cast<TrayParts*>(data);
  // The owner recorded by show_as_status_notifier keeps the notification that comes when watching
  // starts from registering the item a second time with the same watcher.
  if (owner == nullptr || parts->watcher_owner == owner) {
    return;
  }
  parts->watcher_owner = owner;
  // Sent without waiting or a reply callback, so a restarted panel never blocks the GTK thread.
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", parts->service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
}

void on_watcher_vanished(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer data) {
  static_cast<TrayParts*>(data)->watcher_owner.clear();
}

// Relies on make_popup_menu having filled parts.ids with one id per label.
void make_exported_menu(TrayParts& parts) {
  parts.menu_root = dbusmenu_menuitem_new();
  for (std::size_t i = 0; i < parts.spec.menu.size(); ++i) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, parts.spec.menu[i].c_str());
    g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbus_item_activated),
                          new ItemData{parts.slot, parts.ids[i]}, free_item_data, GConnectFlags{});
    dbusmenu_menuitem_child_append(parts.menu_root, item);
    // The root keeps the child appended to it; this drops only the reference from its creation.
    g_object_unref(item);
  }
  parts.menu_server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(parts.menu_server, parts.menu_root);
}

// Puts the item on the session bus and registers it with the watcher; the error says what
// failed. On failure nothing of the item stays on the bus.
std::expected<void, std::string> show_as_status_notifier(TrayParts& parts) {
  GError* error = nullptr;
  parts.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (parts.bus == nullptr) {
    std::string why = error != nullptr ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected("no session bus: " + why);
  }
  parts.pixmap = icon_pixmap(parts.spec.icon_png);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      .method_call = item_method, .get_property = item_property, .set_property = nullptr, .padding = {}};
  parts.object_id =
      g_dbus_connection_register_object(parts.bus, kItemPath, info->interfaces[0], &vtable, &parts, nullptr, &error);
  g_dbus_node_info_unref(info);
  if (parts.object_id == 0) {
    std::string why = error != nullptr ? error->message : "refused";
    g_clear_error(&error);
    return std::unexpected("the tray item can't be put on the bus: " + why);
  }
  make_exported_menu(parts);
  // For example the second icon of process 4242 asks for org.kde.StatusNotifierItem-4242-2.
  parts.service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(g_next_item_number++);
  GVariant* owned = nullptr;
  // The flag 4 makes the bus refuse instead of queueing the request behind a current owner.
  if (!call_bus(parts.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", parts.service.c_str(), 4U /* do not queue */), G_VARIANT_TYPE("(u)"), &owned)) {
    parts.service.clear();
    return std::unexpected(std::string("the tray item's bus name can't be had"));
  }
  guint32 result = 0;
  g_variant_get(owned, "(u)", &result);
  g_variant_unref(owned);
  // Any answer other than 1, becoming the primary owner, means the name isn't this connection's;
  // clearing service keeps take_off_bus from releasing a name it doesn't hold.
  if (result != 1) {
    parts.service.clear();
    return std::unexpected(std::string("the tray item's bus name is taken"));
  }
  // Best effort: if this fails watcher_owner stays empty and on_watcher_appeared registers the
  // item once more, which is harmless.
  GVariant* owner = nullptr;
  if (call_bus(parts.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
               g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"), &owner)) {
    const gchar* unique = nullptr;
    g_variant_get(owner, "(&s)", &unique);
    parts.watcher_owner = unique;
    g_variant_unref(owner);
  }
  // The name stays held here; the caller's take_off_bus releases it.
  if (!register_with_watcher(parts.bus, parts.service)) {
    return std::unexpected(std::string("the StatusNotifier watcher refused the tray item"));
  }
  // Watching starts only after a successful registration, so on_watcher_appeared covers later
  // watcher restarts, not the first registration.
  parts.watch_id = g_bus_watch_name_on_connection(parts.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  on_watcher_appeared, on_watcher_vanished, &parts, nullptr);
  return {};
}

void take_off_bus(TrayParts& parts) {
  // Unwatching comes first, so a watcher appearing during teardown can't register a name about to
  // be released.
  if (parts.watch_id != 0) {
    g_bus_unwatch_name(parts.watch_id);
    parts.watch_id = 0;
  }
  if (!parts.service.empty()) {
    // Giving the name up is what tells the watcher the item is gone.
    (void)call_bus(parts.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                   g_variant_new("(s)", parts.service.c_str()), G_VARIANT_TYPE("(u)"));
    parts.service.clear();
  }
  if (parts.object_id != 0) {
    g_dbus_connection_unregister_object(parts.bus, parts.object_id);
    parts.object_id = 0;
  }
  if (parts.menu_server != nullptr) {
    g_object_unref(parts.menu_server);
    parts.menu_server = nullptr;
  }
  if (parts.menu_root != nullptr) {
    g_object_unref(parts.menu_root);
    parts.menu_root = nullptr;
  }
  if (parts.pixmap != nullptr) {
    g_variant_unref(parts.pixmap);
    parts.pixmap = nullptr;
  }
  if (parts.bus != nullptr) {
    g_object_unref(parts.bus);
    parts.bus = nullptr;
  }
}

// --- Old-style system tray (XEmbed) ---------------------------------------------------------

gboolean on_status_press(GtkStatusIcon* /*icon*/, GdkEventButton* event, gpointer data) {
  // GDK delivers a double click as a plain press, then a second plain press followed by a 2BUTTON
  // press, so the handler sees LeftDown twice before LeftDouble.
  auto* parts = static_cast<TrayParts*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    parts->slot->icon(event->type == GDK_2BUTTON_PRESS ? TrayPointer::LeftDouble : TrayPointer::LeftDown);
    return TRUE;
  }
  // The type check keeps a right double click from reporting RightDown a third time.
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS) {
    parts->slot->icon(TrayPointer::RightDown);
  }
  return FALSE;  // GTK turns the right button into "popup-menu"
}

gboolean on_status_release(GtkStatusIcon* /*icon*/, GdkEventButton* event, gpointer data) {
  auto* parts = static_cast<TrayParts*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    parts->slot->icon(TrayPointer::LeftUp);
  } else if (event->button == GDK_BUTTON_SECONDARY) {
    parts->slot->icon(TrayPointer::RightUp);
  }
  return FALSE;
}

void on_status_popup(GtkStatusIcon* icon, guint button, guint activate_time, gpointer data) {
  auto* parts = static_cast<TrayParts*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  pop_up_menu(*parts, gtk_status_icon_position_menu, icon, button, activate_time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void show_as_status_icon(TrayParts& parts) {
  // GtkStatusIcon is deprecated in GTK 3 but is the toolkit's only client of the XEmbed tray,
  // which old-style panels still are.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // No gtk_status_icon_set_name: once the icon is shown it takes the icon out of the tray and
  // docks it again.
  parts.status_icon = gtk_status_icon_new_from_file(parts.spec.icon_png.c_str());
  gtk_status_icon_set_title(parts.status_icon, parts.spec.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(parts.status_icon, parts.spec.tooltip.c_str());
  // &parts is the callback data, valid because TrayParts lives on the heap until destroy_parts;
  // remove_status_icon disconnects by this same pointer.
  g_signal_connect(parts.status_icon, "button-press-event", G_CALLBACK(on_status_press), &parts);
  g_signal_connect(parts.status_icon, "button-release-event", G_CALLBACK(on_status_release), &parts);
  g_signal_connect(parts.status_icon, "popup-menu", G_CALLBACK(on_status_popup), &parts);
  gtk_status_icon_set_visible(parts.status_icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void remove_status_icon(TrayParts& parts) {
  if (parts.status_icon == nullptr) {
    return;
  }
  // Disconnecting first means no click can reach parts while it is being taken apart.
  g_signal_handlers_disconnect_by_data(parts.status_icon, &parts);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(parts.status_icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(parts.status_icon);
  parts.status_icon = nullptr;
}

void make_popup_menu(TrayParts& parts) {
  parts.menu = gtk_menu_new();
  // Sinking the floating reference gives this code its own, so destroy_parts can destroy the
  // widget and then drop that reference.
  g_object_ref_sink(parts.menu);
  for (const std::string& label : parts.spec.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    const std::uint64_t id = g_next_item_id++;
    // Every label gets a fresh id from the process-wide counter, so two icons never share an id.
    g_signal_connect_data(item, "activate", G_CALLBACK(on_gtk_item_activate), new ItemData{parts.slot, id},
                          free_item_data, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(parts.menu), item);
    gtk_widget_show(item);
    parts.ids.push_back(id);
  }
}

void destroy_parts(TrayParts* parts) {
  take_off_bus(*parts);
  remove_status_icon(*parts);
  if (parts->menu != nullptr) {
    // Destroying the menu drops its items, whose connections then free their ItemData.
    gtk_widget_destroy(parts->menu);
    g_object_unref(parts->menu);
  }
  delete parts;
}

class GtkTrayIcon final : public TrayIcon {
 public:
  // Copies of the ids and the slot let menu_ids and set_handlers run on any thread without
  // touching parts_, which belongs to the GTK thread.
  explicit GtkTrayIcon(TrayParts* parts) : parts_(parts), ids_(parts->ids), slot_(parts->slot) {}
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;
  ~GtkTrayIcon() override {
    // The teardown is handed to the GTK thread, since every GTK and bus object in parts must be
    // freed there.
    run_on_gtk([parts = parts_] { destroy_parts(parts); });
  }

  // Returns a copy, so callers may hold it after the icon is gone.
  std::vector<std::uint64_t> menu_ids() const override { return ids_; }
  void set_handlers(TrayHandlers handlers) override {
    std::lock_guard lock(slot_->mutex);
    slot_->handlers = std::move(handlers);
  }

 private:
  TrayParts* parts_;  // owned; freed on the GTK thread
  std::vector<std::uint64_t> ids_;
  std::shared_ptr<HandlerSlot> slot_;
};

// Whether a StatusNotifier watcher is on the session bus; asked once, waiting at most 1 s.
bool has_status_notifier_watcher() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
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

// On the GTK thread. A StatusNotifier host where a watcher is on the bus (its Activate is the
// left click); else, or when the watcher refuses the item, GTK's status icon in an old-style
// tray, whose clicks come as the pointer's own events.
std::expected<std::unique_ptr<TrayIcon>, std::string> make_icon(const TraySpec& spec, bool watcher) {
  // On the heap because its address is the callback data for the bus object, the watch and the
  // status icon signals, and must not move.
  auto* parts = new TrayParts{.spec = spec};
  // Built before either route: it assigns the ids the exported menu reuses and is also the menu
  // the bus item pops up for ContextMenu.
  make_popup_menu(*parts);
  std::string why_not_notifier = "no StatusNotifier watcher";
  if (watcher) {
    auto shown = show_as_status_notifier(*parts);
    if (shown) {
      return std::make_unique<GtkTrayIcon>(parts);
    }
    why_not_notifier = shown.error();
    // Takes off whatever show_as_status_notifier managed to put on the bus before the fallback;
    // the popup menu and its ids stay for the status icon.
    take_off_bus(*parts);
  }
  if (!has_system_tray()) {
    destroy_parts(parts);
    // The message keeps the reason the bus route failed, for example "no StatusNotifier watcher,
    // and no system tray".
    return std::unexpected(why_not_notifier + ", and no system tray");
  }
  show_as_status_icon(*parts);
  return std::make_unique<GtkTrayIcon>(parts);
}

class GtkTrayHost final : public TrayHost {
 public:
  std::expected<std::unique_ptr<TrayIcon>, std::string> create_icon(const TraySpec& spec) override {
    // The bus question is asked on the calling thread, so its one second wait never blocks the GTK
    // thread.
    const bool watcher = has_status_notifier_watcher();
    std::promise<std::expected<std::unique_ptr<TrayIcon>, std::string>> made;
    auto answer = made.get_future();
    // spec and made are captured by reference; this is sound only because the caller blocks on
    // answer.get() until the GTK thread has set the value.
    if (!run_on_gtk([&spec, &made, watcher] { made.set_value(make_icon(spec, watcher)); })) {
      // When the job can't be handed over nothing will set the promise, so the caller returns here
      // instead of waiting on the future.
      return std::unexpected(std::string("GTK isn't running"));
    }
    return answer.get();
  }
};

}  // namespace

std::shared_ptr<TrayHost> system_tray_host() {
  if (!gtk_started()) {
    return nullptr;
  }
  if (!has_status_notifier_watcher()) {
    std::promise<bool> tray;
    auto answer = tray.get_future();
    // Only when no watcher exists does the tray check run, and it has to run on the GTK thread;
    // this thread waits for its answer.
    if (!run_on_gtk([&tray] { tray.set_value(has_system_tray()); }) || !answer.get()) {
      return nullptr;
    }
  }
  // The host is returned without checking again; create_icon repeats the watcher check and
  // make_icon the tray check, so either may have changed in between.
  return std::make_shared<GtkTrayHost>();
}

}  // namespace vantor::platform
