// The record of the game's folder (game-folder.json) on any bytes: it names a folder or is passed
// over, never crashes. The folder the seeds name isn't there, so a record of it reads as a folder
// that went missing; every other record, or none, as a folder nothing is known of.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "core/install/known_game_folder.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  static const std::filesystem::path record = fuzz::scratch_folder() / "game-folder.json";
  static const std::filesystem::path game = "/nonexistent/vantor-fuzz/Games/Vantor";
  fuzz::put_file(record, data, size);
  const GameFolderFinding found = find_known_game_folder(record, game);
  if (found != GameFolderFinding::NotKnown && found != GameFolderFinding::Missing) std::abort();
  return 0;
}
