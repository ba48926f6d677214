// The list of folders moves left something in (move-leftovers.json) on any bytes: it is read or
// passed over as empty, never crashes; what is read names full paths with their marks, and, saved
// again, reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/install/move_record.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  static const std::filesystem::path file = fuzz::scratch_folder() / "move-leftovers.json";
  static const std::filesystem::path again = fuzz::scratch_folder() / "move-leftovers-again.json";
  fuzz::put_file(file, data, size);
  const std::vector<MoveLeftover> leftovers = load_move_leftovers(file);
  if (leftovers.empty()) return 0;
  for (const MoveLeftover& leftover : leftovers) {
    if (!leftover.folder.is_absolute() || leftover.mark.empty()) std::abort();
  }
  // A list it can't write back (a name that isn't UTF-8) is left as it is.
  if (!save_move_leftovers(leftovers, again)) return 0;
  if (!(load_move_leftovers(again) == leftovers)) std::abort();
  return 0;
}
