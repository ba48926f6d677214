#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/gtk_thread.h"
#include "platform/thread.h"

namespace vantor::platform {
namespace {

std::once_flag g_start_once;
std::expected<void, std::string> g_started = std::unexpected(std::string("not started"));

void start_gtk() {
  std::promise<std::expected<void, std::string>> opened;
  auto answer = opened.get_future();
  try {
    std::thread([&opened] {
      set_current_thread_name("gtk");
      // Before any other GTK call: GTK would otherwise set the locale from the environment, and
      // a German one prints "1,5 MB".
      gtk_disable_setlocale();
      if (!gtk_init_check(nullptr, nullptr)) {
        opened.set_value(std::unexpected(std::string("GTK can't open the display")));
        return;
      }
      opened.set_value({});
      gtk_main();
    }).detach();
  } catch (const std::system_error& e) {
    g_started = std::unexpected(std::string("no GTK thread: ") + e.what());
    return;
  }
  g_started = answer.get();
}

gboolean run_job(gpointer data) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
  (*job)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void keep_gtk_off_opengl() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread starts
  setenv("GDK_GL", "disable", 0);
}

std::expected<void, std::string> gtk_started() {
  std::call_once(g_start_once, start_gtk);
  return g_started;
}

bool run_on_gtk(std::function<void()> job) {
  if (!gtk_started()) {
    return false;
  }
  GMainContext* gtk_context = g_main_context_default();
  if (g_main_context_is_owner(gtk_context)) {
    job();  // already on the GTK thread (e.g. from a menu handler)
    return true;
  }
  // Always through the GTK thread's loop: g_main_context_invoke would run the job right here
  // whenever this thread can take the context, e.g. before the GTK thread has entered its loop.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), nullptr);
  g_source_attach(source, gtk_context);
  g_source_unref(source);
  return true;
}

}  // namespace vantor::platform
