#include <string>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/process.h"

namespace vantor::platform {
namespace {

// zenity prints the chosen folder and a line break, and ends with status 1 when cancelled.
class ZenityFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                   const std::optional<std::filesystem::path>& start) override {
    const auto zenity = find_program("zenity");
    if (!zenity) return std::nullopt;
    SpawnRequest request{.program = *zenity,
                         .args = {"--file-selection", "--directory", "--title", title},
                         .output = OutputStreams::Pipes};
    // The trailing separator opens the dialog inside the folder rather than on its parent.
    if (start) request.args.push_back("--filename=" + (*start / "").string());
    auto process = spawn_process(request);
    if (!process) return std::nullopt;
    const UniqueFd out = process->take_stdout();
    const UniqueFd errors = process->take_stderr();
    std::string chosen = read_until_closed(out.get());
    // The toolkit's warnings are short; reading them after the answer keeps the pipe from
    // filling, and they are of no use to the player.
    (void)read_until_closed(errors.get());
    auto status = process->wait();
    if (!status || !status->has_code || status->code != 0) return std::nullopt;
    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    if (chosen.empty()) return std::nullopt;
    return std::filesystem::path(chosen);
  }
};

}  // namespace

std::shared_ptr<FolderPicker> system_folder_picker() {
  if (!find_program("zenity")) return nullptr;
  return std::make_shared<ZenityFolderPicker>();
}

}  // namespace vantor::platform
