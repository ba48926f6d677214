/*
 * Times how long it takes to load the install state and walk a game folder in two ways, running
 * each three times and printing the seconds from a steady clock. With "record" as its second
 * argument, it instead writes an install state that lists every regular file in the folder, so
 * that later runs have records to load.
 */
#include <sys/stat.h>
#include <chrono>
#include <cstdio>
#include "core/files/install_state.h"
#include "core/install/game_folders.h"
#include "core/install/install.h"
#include "platform/files.h"
using namespace vantor;
int main(int argc, char** argv) {
  const std::filesystem::path folder = argv[1];
  if (argc > 2 && std::string(argv[2]) == "record") {
    InstallState st; st.status = InstallStatus::Ready; st.version = "1.0.0"; st.channel = "live"; st.launch = "bin/vantor-game";
    for (auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file() || e.path().string().find(".vantor") != std::string::npos) continue;
      // Keys are paths relative to the folder with forward slashes, such as "bin/vantor-game".
      auto rel = e.path().lexically_relative(folder).generic_string();
      struct stat sb{}; ::lstat(e.path().c_str(), &sb);
      // Size and mtime come from lstat; the digests are fixed strings of hex length 32 and 64.
      st.files[rel] = Installed{.size = (std::uint64_t)sb.st_size, .mtime = {.seconds = sb.st_mtim.tv_sec, .nanos = (std::uint32_t)sb.st_mtim.tv_nsec}, .md5 = std::string(32,'a'), .sha256 = std::string(64, 'b')};
    }
    (void)save_install_state(st, folder);
    return 0;
  }
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    InstallState s = load_install_state(folder);
    auto t1 = std::chrono::steady_clock::now();
    std::printf("load %zu records: %.3f s\n", s.files.size(), std::chrono::duration<double>(t1 - t0).count());
  }
  // Both walks below need the held folder, so the run ends with status 1 without it.
  auto held = platform::hold_private_folder(folder);
  if (!held) { std::printf("not held\n"); return 1; }
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    OpenFinding f = judge_game_folders(*held, {});
    auto t1 = std::chrono::steady_clock::now();
    std::printf("walk every entry: %.3f s (%s)\n", std::chrono::duration<double>(t1 - t0).count(), f.text.c_str());
  }
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = platform::check_every_folder_not_shared(*held);
    auto t1 = std::chrono::steady_clock::now();
    // Prints 1 when the check returns a value and 0 when it returns none.
    std::printf("walk folders only: %.3f s (%d)\n", std::chrono::duration<double>(t1 - t0).count(), (int)r.has_value());
  }
  if (argc > 2) return 0;
}
