/*
 * Builds a ready game folder for tests: each file is written, then its recorded size and
 * modification time are read back from the disk, and the install state and a placeholder kept list
 * and signature are saved beside them; manifest_of turns such a state back into a file list.
 */
#include "support/installed_game.h"

#include <stdexcept>

#include "core/files/signed.h"
#include "platform/disk.h"
#include "support/temp_dir.h"

namespace vantor::test {

InstallState write_installed_game(const std::filesystem::path& folder, const GameFiles& files) {
  InstallState state;
  state.format = 1;
  state.status = InstallStatus::Ready;
  state.channel = "live";
  state.version = "1.0";
  for (const auto& [path, content] : files) {
    write_file(folder / path, content);
    auto info = platform::look_at(folder / path);
    if (!info) throw std::runtime_error("can't look at " + path);
    // 64 'a' has the length of a SHA-256 hex digest but is not the content's hash.
    state.files[path] = Installed{.size = info->size, .mtime = info->mtime, .sha256 = std::string(64, 'a')};
    state.total_size += info->size;
  }
  // A failed save throws with the error's message.
  if (auto saved = save_install_state(state, folder); !saved) throw std::runtime_error(saved.error().message());
  write_file(kept_file_list_path(folder), "{\"list\":1}");
  write_file(kept_signature_path(folder), "{\"sig\":1}");
  return state;
}

Manifest manifest_of(const InstallState& state) {
  Manifest manifest{.channel = state.channel, .version = state.version, .base_url = "https://dl.example/"};
  for (const auto& [path, record] : state.files) {
    manifest.files.push_back(ManifestFile{.path = path, .sha256 = record.sha256, .size = record.size});
    manifest.total_size += record.size;
  }
  return manifest;
}

}  // namespace vantor::test
