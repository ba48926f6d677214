// The finding kept in the launcher's home (game-finding.json) on any bytes: it is read or passed
// over, never crashes; what is read is a finding with its sentence, which kept again reads back
// the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "core/engine/kept_finding.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  static const LauncherDirs dirs{.config = fuzz::scratch_folder(), .data = fuzz::scratch_folder()};
  // The folder the seeds name.
  static const std::filesystem::path game = "/home/rook/Games/Vantor";
  fuzz::put_file(kept_finding_file(dirs), data, size);
  const OpenFinding found = finding_kept_at_home(dirs, game);
  if (found.empty()) return 0;
  if (found.text.empty() || found.kind == OpenFinding::Kind::None) std::abort();
  keep_finding_at_home(dirs, game, found);
  if (!(finding_kept_at_home(dirs, game) == found)) std::abort();
  return 0;
}
