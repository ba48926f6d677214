// The GTK thread on a desktop of the test's own (tests/support/with_desktop.sh): the tray's
// detection, the locale GTK leaves alone, and the folder picker through a fake file-chooser
// portal on the session bus. Skipped outside that script.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/player_texts.h"
#include "platform/folder_picker.h"
#include "platform/gtk_thread.h"
#include "platform/tray.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Status, True) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "support/x11_close.h"

namespace vantor::platform {
namespace gtk_desktop_test {

bool on_test_desktop() {
  const char* flag = std::getenv("VANTOR_TEST_DESKTOP");
  return flag != nullptr && std::string(flag) == "1";
}

constexpr const char* kFileChooserXml = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg type="s" name="service" direction="in"/>
    </method>
  </interface>
</node>)";

// A second connection to the session bus, on a thread and main context of its own, that owns
// well-known names: a file-chooser portal answering as the test says, or a bare StatusNotifier
// watcher.
class FakeBusPeer {
 public:
  struct Asked {
    std::string title;
    bool directory = false;
    std::string current_folder;
    std::string parent_window;
    bool modal = false;
  };

  explicit FakeBusPeer(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Starting; });
  }
  ~FakeBusPeer() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeBusPeer(const FakeBusPeer&) = delete;
  FakeBusPeer& operator=(const FakeBusPeer&) = delete;

  [[nodiscard]] bool owns_name() {
    std::lock_guard lock(mutex_);
    return state_ == State::Owned;
  }
  // The folder the portal answers with; none: the player cancels.
  void answer(std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(folder);
  }
  // From now on the portal's dialog stays open: a request is answered only by `close_dialog`.
  void keep_dialog_open() {
    std::lock_guard lock(mutex_);
    keep_open_ = true;
  }
  // The player closes the open dialog: the request it shows gets its answer.
  void close_dialog() {
    std::function<void()> respond;
    {
      std::lock_guard lock(mutex_);
      respond = std::exchange(pending_, {});
    }
    if (respond) {
      respond();
    }
  }
  Asked asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The services registered with the watcher, waiting up to 10 s for `count` of them.
  std::vector<std::string> registered(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return registered_.size() >= count; });
    return registered_;
  }

 private:
  enum class State { Starting, Owned, Failed };

  void run() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus = address == nullptr
                               ? nullptr
                               : g_dbus_connection_new_for_address_sync(
                                     address,
                                     GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                     nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    if (bus == nullptr) {
      finish_start(State::Failed);
    } else {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      if (name_ == "org.freedesktop.portal.Desktop") {
        register_portal(bus);
      } else {
        register_watcher(bus);
      }
      g_bus_own_name_on_connection(
          bus, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeBusPeer*>(self)->finish_start(State::Owned);
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeBusPeer*>(self)->finish_start(State::Failed);
          },
          this, nullptr);
      g_main_loop_run(loop_);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  }

  void finish_start(State state) {
    {
      std::lock_guard lock(mutex_);
      if (state_ == State::Starting) {
        state_ = state;
      }
    }
    changed_.notify_all();
  }

  void register_portal(GDBusConnection* bus) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kFileChooserXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        .method_call = &FakeBusPeer::on_call,
        .get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                           gpointer) -> GVariant* { return g_variant_new_uint32(3); },
        .set_property = nullptr,
        .padding = {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
  }

  void register_watcher(GDBusConnection* bus) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        .method_call =
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
              auto* self = static_cast<FakeBusPeer*>(data);
              const gchar* service = nullptr;
              g_variant_get(parameters, "(&s)", &service);
              {
                std::lock_guard lock(self->mutex_);
                self->registered_.emplace_back(service);
              }
              self->changed_.notify_all();
              g_dbus_method_invocation_return_value(invocation, nullptr);
            },
        .get_property = nullptr,
        .set_property = nullptr,
        .padding = {}};
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(info);
  }

  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeBusPeer*>(data);
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    gboolean modal = FALSE;
    (void)g_variant_lookup(options, "modal", "b", &modal);
    const gchar* token = "t";
    (void)g_variant_lookup(options, "handle_token", "&s", &token);
    gboolean directory = FALSE;
    (void)g_variant_lookup(options, "directory", "b", &directory);
    std::string current;
    if (GVariant* folder = g_variant_lookup_value(options, "current_folder", G_VARIANT_TYPE_BYTESTRING)) {
      current = g_variant_get_bytestring(folder);
      g_variant_unref(folder);
    }
    std::optional<std::string> answer;
    bool keep_open = false;
    {
      std::lock_guard lock(self->mutex_);
      answer = self->answer_;
      keep_open = self->keep_open_;
    }
    // The request's path as the portal forms it: the caller's unique name without ':' and with
    // '_' for '.', then the caller's token.
    std::string caller = sender + 1;
    std::replace(caller.begin(), caller.end(), '.', '_');
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    std::function<void()> respond = [bus = G_DBUS_CONNECTION(g_object_ref(bus)), to = std::string(sender), handle,
                                     answer] {
      respond_to(bus, to, handle, answer);
      g_object_unref(bus);
    };
    {
      // Asked and, with the dialog kept open, its answer waiting, at once: the test closes the
      // dialog as soon as it sees the question.
      std::lock_guard lock(self->mutex_);
      self->asked_ = {title, directory != FALSE, current, parent, modal != FALSE};
      if (keep_open) {
        self->pending_ = std::move(respond);
      }
    }
    g_variant_unref(options);
    if (!keep_open) {
      respond();
    }
  }

  static void respond_to(GDBusConnection* bus, const std::string& sender, const std::string& handle,
                         const std::optional<std::string>& answer) {
    // The results carry "uris" in every answer, empty when the player cancels, as the desktop's
    // portal sends them: GTK 3 reads that entry without looking whether it is there, and a
    // response without it crashes GTK on a pointer it never set.
    const std::string uri = answer ? "file://" + *answer : std::string();
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, answer ? 1 : 0));
    g_dbus_connection_emit_signal(bus, sender.c_str(), handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", answer ? 0U : 1U, g_variant_builder_end(&results)),
                                  nullptr);
  }

  std::string name_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  std::optional<std::string> answer_;
  bool keep_open_ = false;
  std::function<void()> pending_;  // the open dialog's answer
  Asked asked_;
  std::vector<std::string> registered_;
};

class GtkDesktop : public ::testing::Test {
 protected:
  // As the launcher does before its threads start, and before this program's first GTK call.
  static void SetUpTestSuite() { keep_gtk_off_opengl(); }

  void SetUp() override {
    if (!on_test_desktop()) {
      GTEST_SKIP() << "runs inside tests/support/with_desktop.sh";
    }
  }
};

TEST_F(GtkDesktop, GtkLeavesTheNumberLocaleAlone) {
  ASSERT_TRUE(gtk_started()) << gtk_started().error();
  // GTK would have set the locale from LC_ALL (German where the script could build it), and
  // printf would then write "1,5".
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "LC_ALL=" << std::getenv("LC_ALL");
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  EXPECT_STREQ(printed, "1.5");
  EXPECT_EQ(size_text(1536ULL * 1024), "1.5 MB");
}

// GDK would load the system's GL driver as it opens the display: on a software driver that is
// LLVM and the driver, about 50 MiB resident that the tray and the picker never use.
TEST_F(GtkDesktop, GtkLoadsNoOpenGlDriver) {
  ASSERT_TRUE(gtk_started()) << gtk_started().error();
  // GTK has opened the display by the time it says it started.
  std::string maps;
  std::ifstream in("/proc/self/maps");
  for (std::string line; std::getline(in, line);) {
    if (line.find("libGLX_mesa") != std::string::npos || line.find("_dri.so") != std::string::npos) {
      maps += line + "\n";
    }
  }
  EXPECT_EQ(maps, "");
}

// What the tray's handlers were told, for the test to wait on.
struct SeenOnTray {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TrayPointer> pointers;
  std::vector<std::uint64_t> items;

  TrayHandlers handlers() {
    return {.on_icon =
                [this](TrayPointer p) {
                  std::lock_guard lock(mutex);
                  pointers.push_back(p);
                  changed.notify_all();
                },
            .on_menu =
                [this](std::uint64_t id) {
                  std::lock_guard lock(mutex);
                  items.push_back(id);
                  changed.notify_all();
                }};
  }
  template <class Pred>
  bool wait(Pred done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
  }
};

// A connection of the test's own to the session bus, making the calls a tray host makes.
class HostBus {
 public:
  HostBus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(address,
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
    g_free(address);
    if (bus_ != nullptr) {
      g_dbus_connection_set_exit_on_close(bus_, FALSE);
    }
  }
  ~HostBus() {
    if (bus_ != nullptr) {
      g_object_unref(bus_);
    }
  }
  HostBus(const HostBus&) = delete;
  HostBus& operator=(const HostBus&) = delete;

  [[nodiscard]] bool ok() const { return bus_ != nullptr; }
  // The reply, or null (with the error's text in `error_text`).
  GVariant* call(const std::string& name, const char* path, const char* interface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, name.c_str(), path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error != nullptr) {
      error_text = error->message;
      g_clear_error(&error);
    }
    return reply;
  }
  // A property of the StatusNotifier item, unboxed; null when it can't be read.
  GVariant* item_property(const std::string& name, const char* property) {
    GVariant* reply = call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (reply == nullptr) {
      return nullptr;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  bool has_owner(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name.c_str()));
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned != FALSE;
  }

  std::string error_text;

 private:
  GDBusConnection* bus_ = nullptr;
};

std::string string_of(GVariant* value) {
  std::string text = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(value, nullptr)
                         : (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                                ? g_variant_get_string(value, nullptr)
                                : "<none>");
  if (value != nullptr) {
    g_variant_unref(value);
  }
  return text;
}

// The exported menu's top items as (id, label), as a host reads them to draw the menu.
std::vector<std::pair<int, std::string>> menu_items(HostBus& bus, const std::string& item) {
  std::vector<std::pair<int, std::string>> items;
  const gchar* all_properties[] = {nullptr};
  GVariant* reply = bus.call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii^as)", 0, -1, all_properties));
  if (reply == nullptr) {
    return items;
  }
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    properties = g_variant_get_child_value(child, 1);
    const gchar* label = "";
    (void)g_variant_lookup(properties, "label", "&s", &label);
    items.emplace_back(id, label);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return items;
}

// Two pixels, RGBA 11 22 33 44 and aa bb cc ff.
constexpr unsigned char kTwoPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x54, 0x32, 0x76, 0x59, 0xb5, 0xfb, 0xcc, 0x7f, 0x00, 0x0b, 0x75, 0x03,
    0xdb, 0x57, 0x82, 0x3e, 0x24, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Waits until the GTK thread has run every job handed to it before now (an icon's removal, a
// dialog's end) and the idle work these leave behind (GTK checks the pointer for a tooltip once
// a widget with one has gone, which looks up the window under the pointer), so that a window
// of the test is not closed under GTK's feet.
void settle_gtk() {
  std::promise<void> ran;
  auto done = ran.get_future();
  if (run_on_gtk([&ran] {
        // Below GTK's idle priority: runs once GTK's own idle work is done.
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer promise) -> gboolean {
              static_cast<std::promise<void>*>(promise)->set_value();
              return G_SOURCE_REMOVE;
            },
            &ran, nullptr);
      })) {
    done.wait();
  }
}

TraySpec test_spec(const std::filesystem::path& icon_png = "/nonexistent/vantor-tray.png") {
  return {.id = "vantor-test", .icon_png = icon_png, .tooltip = "Vantor", .menu = {"Open Vantor", "Quit"}};
}

TEST_F(GtkDesktop, AStatusNotifierHostActivatesTheItemAndReadsItsMenu) {
  EXPECT_EQ(system_tray_host(), nullptr);  // a bare display: no watcher, no system tray
  std::optional<FakeBusPeer> watcher;
  watcher.emplace("org.kde.StatusNotifierWatcher");
  ASSERT_TRUE(watcher->owns_name());
  auto host = system_tray_host();
  ASSERT_NE(host, nullptr);
  SeenOnTray seen;  // outlives the icon, whose handlers tell it
  test::TempDir dir;
  const auto png = dir.path() / "vantor-tray.png";
  test::write_file(png, std::string(reinterpret_cast<const char*>(kTwoPixelPng), sizeof kTwoPixelPng));
  auto icon = host->create_icon(test_spec(png));
  ASSERT_TRUE(icon) << icon.error();
  const auto ids = (*icon)->menu_ids();
  ASSERT_EQ(ids.size(), 2U);
  EXPECT_NE(ids[0], ids[1]);
  (*icon)->set_handlers(seen.handlers());

  const auto registered = watcher->registered(1);
  ASSERT_EQ(registered.size(), 1U);
  const std::string item = registered[0];
  HostBus bus;
  ASSERT_TRUE(bus.ok());
  EXPECT_EQ(string_of(bus.item_property(item, "Id")), "vantor-test");
  EXPECT_EQ(string_of(bus.item_property(item, "Status")), "Active");
  EXPECT_EQ(string_of(bus.item_property(item, "IconName")), "vantor-tray");
  EXPECT_EQ(string_of(bus.item_property(item, "IconThemePath")), dir.path().string());
  // The picture itself for hosts that don't look in the theme path: ARGB, byte by byte.
  if (GVariant* pixmaps = bus.item_property(item, "IconPixmap"); pixmaps != nullptr) {
    ASSERT_EQ(g_variant_n_children(pixmaps), 1U);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    const auto* argb = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(std::vector<unsigned char>(argb, argb + size),
              (std::vector<unsigned char>{0x44, 0x11, 0x22, 0x33, 0xff, 0xaa, 0xbb, 0xcc}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
  } else {
    ADD_FAILURE() << "no pixmap: " << bus.error_text;
  }
  EXPECT_EQ(string_of(bus.item_property(item, "Menu")), "/MenuBar");
  if (GVariant* tooltip = bus.item_property(item, "ToolTip")) {
    const gchar* title = nullptr;
    g_variant_get_child(tooltip, 2, "&s", &title);
    EXPECT_STREQ(title, "Vantor");
    g_variant_unref(tooltip);
  } else {
    ADD_FAILURE() << "no tooltip: " << bus.error_text;
  }
  GVariant* is_menu = bus.item_property(item, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));  // a left click is the item's, not the menu's
  g_variant_unref(is_menu);

  // The host's left click.
  GVariant* done =
      bus.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 640, 10));
  ASSERT_NE(done, nullptr) << bus.error_text;
  g_variant_unref(done);
  EXPECT_TRUE(seen.wait([&] { return !seen.pointers.empty(); }));
  EXPECT_EQ(seen.pointers, std::vector<TrayPointer>{TrayPointer::LeftUp});

  // The menu as the host shows it (exported a moment after the item), and a choice from it.
  std::vector<std::pair<int, std::string>> menu;
  for (int tries = 0; tries < 100 && menu.size() != 2; ++tries) {
    menu = menu_items(bus, item);
    if (menu.size() != 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(menu.size(), 2U) << bus.error_text;
  EXPECT_EQ(menu[0].second, "Open Vantor");
  EXPECT_EQ(menu[1].second, "Quit");
  done = bus.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", menu[1].first, "clicked", g_variant_new_int32(0), 0U));
  ASSERT_NE(done, nullptr) << bus.error_text;
  g_variant_unref(done);
  EXPECT_TRUE(seen.wait([&] { return !seen.items.empty(); }));
  EXPECT_EQ(seen.items, std::vector<std::uint64_t>{ids[1]});

  // The panel starts again: its new watcher is told of the item.
  watcher.reset();
  watcher.emplace("org.kde.StatusNotifierWatcher");
  ASSERT_TRUE(watcher->owns_name());
  EXPECT_EQ(watcher->registered(1), std::vector<std::string>{item});

  // Dropping the icon takes the item off the bus: the host sees its name go.
  icon->reset();
  bool gone = false;
  for (int tries = 0; tries < 500 && !gone; ++tries) {
    gone = !bus.has_owner(item);
    if (!gone) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(gone);
}

// An old-style system tray: owns the screen's tray selection and, when an icon asks to be
// docked, embeds it at (100, 100) on the screen, where the test clicks it through XTest.
class FakeSystemTray {
 public:
  static constexpr int kLeft = 100;
  static constexpr int kTop = 100;

  FakeSystemTray() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) {
      return;
    }
    const Window root = DefaultRootWindow(display_);
    const std::string selection_name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
    selection_ = XInternAtom(display_, selection_name.c_str(), False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    manager_ = XCreateSimpleWindow(display_, root, kLeft, kTop, 64, 64, 0, 0, 0);
    XMapWindow(display_, manager_);
    XSetSelectionOwner(display_, selection_, manager_, CurrentTime);
    XClientMessageEvent announce{};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = XInternAtom(display_, "MANAGER", False);
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = static_cast<long>(selection_);
    announce.data.l[2] = static_cast<long>(manager_);
    XSendEvent(display_, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&announce));
    XSync(display_, False);
  }
  ~FakeSystemTray() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  FakeSystemTray(const FakeSystemTray&) = delete;
  FakeSystemTray& operator=(const FakeSystemTray&) = delete;

  [[nodiscard]] bool ok() const { return display_ != nullptr; }

  // Waits up to `limit` for an icon's dock request and embeds that icon; later requests (GTK
  // docks its icon again when it makes the icon's window anew) are served too.
  bool dock_icons(std::chrono::milliseconds limit) {
    bool docked = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!docked && std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.message_type == opcode_ && event.xclient.data.l[1] == 0) {
          const auto icon = static_cast<Window>(event.xclient.data.l[2]);
          // In the save set, as trays do: when this tray goes, the icon goes back to the root
          // window instead of being destroyed under GTK.
          XAddToSaveSet(display_, icon);
          XReparentWindow(display_, icon, manager_, 0, 0);
          XResizeWindow(display_, icon, 32, 32);
          XMapRaised(display_, icon);
          XSync(display_, False);
          docked = true;
        }
      }
      pollfd fd{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
      (void)poll(&fd, 1, 20);
    }
    return docked;
  }

  void click(unsigned button) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), kLeft + 16, kTop + 16, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Atom selection_ = None;
  Atom opcode_ = None;
  Window manager_ = None;
};

TEST_F(GtkDesktop, AnOldStyleTrayGetsTheIconAndItsLeftClick) {
  FakeSystemTray tray;
  ASSERT_TRUE(tray.ok());
  auto host = system_tray_host();  // no watcher on the bus: the XEmbed tray is found
  ASSERT_NE(host, nullptr);
  SeenOnTray seen;
  auto icon = host->create_icon(test_spec());
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ((*icon)->menu_ids().size(), 2U);
  (*icon)->set_handlers(seen.handlers());
  ASSERT_TRUE(tray.dock_icons(std::chrono::seconds(10)));
  (void)tray.dock_icons(std::chrono::milliseconds(200));

  tray.click(1);
  EXPECT_TRUE(seen.wait([&] { return seen.pointers.size() >= 2; }));
  EXPECT_EQ(seen.pointers, (std::vector<TrayPointer>{TrayPointer::LeftDown, TrayPointer::LeftUp}));
  EXPECT_TRUE(seen.items.empty());
  icon->reset();
  settle_gtk();  // the icon is gone before its tray goes
}

TEST_F(GtkDesktop, ThePickerGoesThroughThePortal) {
  FakeBusPeer portal("org.freedesktop.portal.Desktop");
  ASSERT_TRUE(portal.owns_name());
  portal.answer("/home/rook/My Games");
  auto made = system_folder_picker({.x11_window = 0x4a00007});
  ASSERT_TRUE(made) << made.error();
  const auto& picker = *made;
  EXPECT_EQ(picker->pick_folder("Where should Vantor be installed?", std::filesystem::path("/tmp")),
            std::filesystem::path("/home/rook/My Games"));
  const auto asked = portal.asked();
  EXPECT_EQ(asked.title, "Where should Vantor be installed?");
  EXPECT_TRUE(asked.directory);
  EXPECT_EQ(asked.current_folder, "/tmp");
  EXPECT_EQ(asked.parent_window, "x11:4a00007");  // the portal's dialog belongs to the window
  EXPECT_TRUE(asked.modal);

  portal.answer(std::nullopt);
  EXPECT_EQ(picker->pick_folder("Where?", std::nullopt), std::nullopt);
  EXPECT_EQ(portal.asked().title, "Where?");
}

// The launcher's window as the chooser sees it: a plain X window of the test's own.
class OwnerWindow {
 public:
  OwnerWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
      window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 80, 60, 1120, 680, 0, 0, 0);
      XMapWindow(display_, window_);
      XSync(display_, False);
    }
  }
  ~OwnerWindow() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;

  [[nodiscard]] bool ok() const { return display_ != nullptr; }
  [[nodiscard]] NativeWindow native() const { return {.x11_window = window_}; }

  // The top-level windows that say they belong to this one, bottom to top.
  std::vector<Window> dialogs() {
    std::vector<Window> found;
    for (Window w : stacking()) {
      Window owner = None;
      if (XGetTransientForHint(display_, w, &owner) != 0 && owner == window_) {
        found.push_back(w);
      }
    }
    return found;
  }
  // Whether `dialog` sits above this window.
  bool above(Window dialog) {
    const auto order = stacking();
    const auto mine = std::find(order.begin(), order.end(), window_);
    const auto its = std::find(order.begin(), order.end(), dialog);
    return its != order.end() && mine != order.end() && its > mine;
  }
  bool modal(Window dialog) {
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom modal = XInternAtom(display_, "_NET_WM_STATE_MODAL", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, dialog, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      found = std::find(atoms, atoms + count, modal) != atoms + count;
      XFree(data);
    }
    return found;
  }
  void raise() {
    XRaiseWindow(display_, window_);
    XSync(display_, False);
  }
  // What a window manager sends when the player closes the dialog.
  void close(Window dialog) { test::send_close_request(display_, dialog); }

 private:
  std::vector<Window> stacking() {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> order;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
      order.assign(children, children + count);
      XFree(children);
    }
    return order;
  }

  Display* display_;
  Window window_ = None;
};

template <class Pred>
bool within_10s(Pred done) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Through the portal the call lasts until the player closes the desktop's dialog, whenever
// that is: the launcher's window holds its input for as long.
TEST_F(GtkDesktop, ThroughThePortalThePickerWaitsForTheDialogToClose) {
  FakeBusPeer portal("org.freedesktop.portal.Desktop");
  ASSERT_TRUE(portal.owns_name());
  portal.answer("/home/rook/Games");
  portal.keep_dialog_open();
  auto made = system_folder_picker({.x11_window = 0x4a00007});
  ASSERT_TRUE(made) << made.error();
  auto answer = std::async(std::launch::async, [picker = *made] { return picker->pick_folder("Open?", std::nullopt); });
  ASSERT_TRUE(within_10s([&] { return portal.asked().title == "Open?"; }));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  portal.close_dialog();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::filesystem::path("/home/rook/Games"));
}

// No portal answers on this bus, so GTK's own chooser opens, as on a desktop without one.
TEST_F(GtkDesktop, TheChooserBelongsToTheWindowAndASecondPressBringsItForward) {
  OwnerWindow owner;
  ASSERT_TRUE(owner.ok());
  auto made = system_folder_picker(owner.native());
  ASSERT_TRUE(made) << made.error();
  const auto picker = *made;
  std::promise<std::optional<std::filesystem::path>> first;
  auto first_answer = first.get_future();
  std::jthread asking([&] { first.set_value(picker->pick_folder("Where should Vantor be installed?", "/tmp")); });
  // Whatever fails below, the choosers close before the threads asking are joined.
  struct CloseChoosers {
    OwnerWindow& owner;
    ~CloseChoosers() {
      for (Window w : owner.dialogs()) {
        owner.close(w);
      }
    }
  } close_choosers{owner};

  // Transient from the start; modal once it is on screen.
  ASSERT_TRUE(within_10s([&] { return owner.dialogs().size() == 1; }));
  const Window dialog = owner.dialogs()[0];
  EXPECT_TRUE(within_10s([&] { return owner.modal(dialog); }));
  EXPECT_TRUE(owner.above(dialog));

  // The launcher's window comes up over the chooser (the player clicked it); the second press
  // answers at once, opens nothing new and brings the open chooser over the window again.
  owner.raise();
  ASSERT_FALSE(owner.above(dialog));
  EXPECT_EQ(picker->pick_folder("Where should Vantor be installed?", "/tmp"), std::nullopt);
  EXPECT_TRUE(within_10s([&] { return owner.above(dialog); }));
  EXPECT_EQ(owner.dialogs().size(), 1U);
  EXPECT_EQ(first_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  owner.close(dialog);
  ASSERT_EQ(first_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  asking.join();
  EXPECT_EQ(first_answer.get(), std::nullopt);
  EXPECT_TRUE(within_10s([&] { return owner.dialogs().empty(); }));

  // Closed, the next press opens a chooser again.
  std::jthread again([&] { (void)picker->pick_folder("Where?", std::nullopt); });
  EXPECT_TRUE(within_10s([&] { return owner.dialogs().size() == 1; }));
  if (!owner.dialogs().empty()) {
    owner.close(owner.dialogs()[0]);
  }
  again.join();
  settle_gtk();  // the chooser is gone before the window it belonged to
}

}  // namespace gtk_desktop_test
}  // namespace vantor::platform
