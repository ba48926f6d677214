// The GTK thread on a desktop of the test's own (tests/support/with_desktop.sh): the tray's
// detection, the locale GTK leaves alone, and the folder picker through a fake file-chooser
// portal on the session bus. Skipped outside that script.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/player_texts.h"
#include "platform/folder_picker.h"
#include "platform/gtk_thread.h"
#include "platform/tray.h"

namespace vantor::platform {
namespace {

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

// A second connection to the session bus, on a thread and main context of its own, that owns
// well-known names: a file-chooser portal answering as the test says, or a bare StatusNotifier
// watcher.
class FakeBusPeer {
 public:
  struct Asked {
    std::string title;
    bool directory = false;
    std::string current_folder;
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
  Asked asked() {
    std::lock_guard lock(mutex_);
    return asked_;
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

  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeBusPeer*>(data);
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", nullptr, &title, &options);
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
    {
      std::lock_guard lock(self->mutex_);
      self->asked_ = {title, directory != FALSE, current};
      answer = self->answer_;
    }
    // The request's path as the portal forms it: the caller's unique name without ':' and with
    // '_' for '.', then the caller's token.
    std::string caller = sender + 1;
    std::replace(caller.begin(), caller.end(), '.', '_');
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    // The results carry "uris" in every answer, empty when the player cancels, as the desktop's
    // portal sends them: GTK 3 reads that entry without looking whether it is there, and a
    // response without it crashes GTK on a pointer it never set.
    const std::string uri = answer ? "file://" + *answer : std::string();
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, answer ? 1 : 0));
    g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", answer ? 0U : 1U, g_variant_builder_end(&results)),
                                  nullptr);
    g_variant_unref(options);
  }

  std::string name_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Starting;
  std::optional<std::string> answer_;
  Asked asked_;
};

class GtkDesktop : public ::testing::Test {
 protected:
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

TEST_F(GtkDesktop, ATrayNeedsAWatcherOnTheBus) {
  EXPECT_EQ(system_tray_host(), nullptr);  // a bare display: no watcher, no system tray
  FakeBusPeer watcher("org.kde.StatusNotifierWatcher");
  ASSERT_TRUE(watcher.owns_name());
  auto host = system_tray_host();
  ASSERT_NE(host, nullptr);
  auto icon = host->create_icon({.id = "vantor-test",
                                 .icon_png = "/nonexistent/vantor-tray.png",
                                 .tooltip = "Vantor",
                                 .menu = {"Open Vantor", "Quit"}});
  ASSERT_TRUE(icon) << icon.error();
  const auto ids = (*icon)->menu_ids();
  ASSERT_EQ(ids.size(), 2U);
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(GtkDesktop, ThePickerGoesThroughThePortal) {
  FakeBusPeer portal("org.freedesktop.portal.Desktop");
  ASSERT_TRUE(portal.owns_name());
  portal.answer("/home/rook/My Games");
  auto made = system_folder_picker();
  ASSERT_TRUE(made) << made.error();
  const auto& picker = *made;
  EXPECT_EQ(picker->pick_folder("Where should Vantor be installed?", std::filesystem::path("/tmp")),
            std::filesystem::path("/home/rook/My Games"));
  const auto asked = portal.asked();
  EXPECT_EQ(asked.title, "Where should Vantor be installed?");
  EXPECT_TRUE(asked.directory);
  EXPECT_EQ(asked.current_folder, "/tmp");

  portal.answer(std::nullopt);
  EXPECT_EQ(picker->pick_folder("Where?", std::nullopt), std::nullopt);
  EXPECT_EQ(portal.asked().title, "Where?");
}

}  // namespace
}  // namespace vantor::platform
