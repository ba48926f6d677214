#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "platform/folder_picker.h"
#include "platform/gtk_thread.h"

namespace vantor::platform {
namespace {

using Answer = std::promise<std::optional<std::filesystem::path>>;

// The chooser that is open, if any; touched on the GTK thread only.
struct OpenChooser {
  bool open = false;
  GtkWidget* dialog = nullptr;  // GTK's own dialog; null while the portal shows the desktop's
};

// One question to the player, from the press to the answer.
struct Request {
  std::shared_ptr<OpenChooser> chooser;
  std::shared_ptr<Answer> answer;
  std::string title;
  std::optional<std::filesystem::path> start;
  NativeWindow parent;
  // Through the portal: the request's path, and whether the call's reply and the answer came
  // (in either order; the request goes when both have).
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::string path;
  bool replied = true;
  bool answered = false;
};

std::atomic<unsigned> g_next_token{1};

// GTK's own rule for going through the desktop's portal: asked for, or inside a sandbox.
bool use_portal() {
  const char* asked = g_getenv("GTK_USE_PORTAL");
  return (asked != nullptr && asked[0] == '1') || g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS);
}

void release(Request* request) {
  if (!request->replied || !request->answered) {
    return;
  }
  if (request->subscription != 0) {
    g_dbus_connection_signal_unsubscribe(request->bus, request->subscription);
  }
  if (request->bus != nullptr) {
    g_object_unref(request->bus);
  }
  delete request;
}

void finish(Request* request, std::optional<std::filesystem::path> chosen) {
  request->chooser->open = false;
  request->chooser->dialog = nullptr;
  request->answered = true;
  request->answer->set_value(std::move(chosen));
  release(request);
}

// --- GTK's own dialog -----------------------------------------------------------------------

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<Request*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); name != nullptr) {
      if (name[0] != '\0') {
        chosen = std::filesystem::path(name);
      }
      g_free(name);
    }
  }
  g_signal_handlers_disconnect_by_data(dialog, request);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  finish(request, std::move(chosen));
}

// The owner is set on the dialog's X window by hand: GTK can only make a dialog transient for
// a window of its own, and the launcher's window is SDL's. It is written as the X property
// alone, never through a GDK wrapper of the launcher's window: GDK keeps such a wrapper in its
// table of windows for the rest of the run without hearing when the window is destroyed, and
// its pointer queries (a tooltip check after the dialog closes) then look the window up under
// the pointer and ask for its coordinates, which ends the process with an X error when the
// launcher's window went away in between (the player quit). The modal hint goes the same way,
// so that the window manager keeps the dialog over the window; GTK's own modality would also
// take the input from the tray's menu, which runs on this thread too.
void belong_to(GtkWidget* dialog, const NativeWindow& parent) {
  GdkWindow* own = gtk_widget_get_window(dialog);
  GdkDisplay* display = gtk_widget_get_display(dialog);
  if (parent.known() && GDK_IS_X11_DISPLAY(display) && GDK_IS_X11_WINDOW(own)) {
    // The launcher's window may already be gone; the hint then names no window, which the
    // window manager ignores.
    gdk_x11_display_error_trap_push(display);
    XSetTransientForHint(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(own),
                         static_cast<Window>(parent.x11_window));
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  gdk_window_set_modal_hint(own, TRUE);
}

void open_dialog(Request* request) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(request->title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (request->start) {
    (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request->start->c_str());
  }
  gtk_widget_realize(dialog);
  belong_to(dialog, request->parent);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), request);
  request->chooser->dialog = dialog;
  gtk_window_present(GTK_WINDOW(dialog));
}

void bring_forward(OpenChooser& chooser) {
  if (chooser.dialog == nullptr) {
    return;  // the portal's dialog: the desktop keeps it over the window it is modal to
  }
  GdkWindow* own = gtk_widget_get_window(chooser.dialog);
  const guint32 now = own != nullptr && GDK_IS_X11_WINDOW(own) ? gdk_x11_get_server_time(own) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(chooser.dialog), now);
}

// --- The desktop's file-chooser portal ------------------------------------------------------

void on_portal_response(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                        const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters, gpointer data) {
  auto* request = static_cast<Request*>(data);
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  std::optional<std::filesystem::path> chosen;
  const gchar** uris = nullptr;
  if (response == 0 && g_variant_lookup(results, "uris", "^a&s", &uris) && uris != nullptr && uris[0] != nullptr) {
    if (gchar* name = g_filename_from_uri(uris[0], nullptr, nullptr); name != nullptr) {
      if (name[0] != '\0') {
        chosen = std::filesystem::path(name);
      }
      g_free(name);
    }
  }
  g_free(static_cast<gpointer>(uris));
  g_variant_unref(results);
  finish(request, std::move(chosen));
}

void subscribe_response(Request* request, const std::string& path) {
  if (request->subscription != 0) {
    g_dbus_connection_signal_unsubscribe(request->bus, request->subscription);
  }
  request->path = path;
  request->subscription = g_dbus_connection_signal_subscribe(
      request->bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_response, request, nullptr);
}

void on_portal_opened(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  request->replied = true;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) {
    if (!request->answered) {
      // No portal answers here after all: GTK's own dialog instead.
      open_dialog(request);
    }
    release(request);
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the request-path rule answer with a path of their own.
  if (!request->answered && request->path != handle) {
    subscribe_response(request, handle);
  }
  g_variant_unref(reply);
  release(request);
}

// Asks the portal; falls back to GTK's dialog when there is no session bus.
void open_portal(Request* request) {
  request->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (request->bus == nullptr) {
    open_dialog(request);
    return;
  }
  // The request's path is known before the call, so the answer can't slip by unseen: the
  // caller's unique name without ':' and with '_' for '.', then the caller's token.
  std::string caller = g_dbus_connection_get_unique_name(request->bus) + 1;
  std::replace(caller.begin(), caller.end(), '.', '_');
  const std::string token = "vantor" + std::to_string(g_next_token++);
  const std::string path = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
  subscribe_response(request, path);
  request->replied = false;

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "accept_label", g_variant_new_string("_Select"));
  if (request->start) {
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request->start->c_str()));
  }
  const std::string parent = request->parent.portal_handle();
  g_dbus_connection_call(
      request->bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ss@a{sv})", parent.c_str(), request->title.c_str(), g_variant_builder_end(&options)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, on_portal_opened, request);
}

// On the GTK thread: the desktop's portal where GTK would take it, else GTK's own dialog, both
// transient for and modal to the launcher's window. While one is open a second press brings
// that one forward and is answered with none at once.
class GtkFolderPicker final : public FolderPicker {
 public:
  explicit GtkFolderPicker(NativeWindow parent) : parent_(parent) {}

  std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                   const std::optional<std::filesystem::path>& start) override {
    auto answer = std::make_shared<Answer>();
    auto chosen = answer->get_future();
    auto* request =
        new Request{.chooser = chooser_, .answer = answer, .title = title, .start = start, .parent = parent_};
    if (!run_on_gtk([request] { ask(request); })) {
      delete request;
      return std::nullopt;
    }
    return chosen.get();
  }

 private:
  static void ask(Request* request) {
    if (request->chooser->open) {
      bring_forward(*request->chooser);
      request->answer->set_value(std::nullopt);
      delete request;
      return;
    }
    request->chooser->open = true;
    if (use_portal()) {
      open_portal(request);
    } else {
      open_dialog(request);
    }
  }

  NativeWindow parent_;
  std::shared_ptr<OpenChooser> chooser_ = std::make_shared<OpenChooser>();
};

}  // namespace

std::expected<std::shared_ptr<FolderPicker>, std::string> system_folder_picker(NativeWindow parent) {
  if (auto started = gtk_started(); !started) {
    return std::unexpected(started.error());
  }
  return std::make_shared<GtkFolderPicker>(parent);
}

}  // namespace vantor::platform
