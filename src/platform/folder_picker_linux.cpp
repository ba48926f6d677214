#include <gtk/gtk.h>

#include <future>

#include "platform/folder_picker.h"
#include "platform/gtk_thread.h"

namespace vantor::platform {
namespace {

// GTK's native chooser, run on the GTK thread: the desktop's file-chooser portal where there is
// one, else GTK's own dialog. The calling thread waits for the answer.
class GtkFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                   const std::optional<std::filesystem::path>& start) override {
    std::promise<std::optional<std::filesystem::path>> answer;
    auto chosen = answer.get_future();
    if (!run_on_gtk([&] { answer.set_value(run_dialog(title, start)); })) {
      return std::nullopt;
    }
    return chosen.get();
  }

 private:
  static std::optional<std::filesystem::path> run_dialog(const std::string& title,
                                                         const std::optional<std::filesystem::path>& start) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    if (start) {
      (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
    }
    std::optional<std::filesystem::path> chosen;
    // Runs a nested main loop, so the tray keeps answering while the dialog is open.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); name != nullptr) {
        if (name[0] != '\0') {
          chosen = std::filesystem::path(name);
        }
        g_free(name);
      }
    }
    g_object_unref(dialog);
    return chosen;
  }
};

}  // namespace

std::expected<std::shared_ptr<FolderPicker>, std::string> system_folder_picker() {
  if (auto started = gtk_started(); !started) {
    return std::unexpected(started.error());
  }
  return std::make_shared<GtkFolderPicker>();
}

}  // namespace vantor::platform
