#pragma once

// What the launch and uninstall jobs hand to an elevated Easy Anti-Cheat step: the install's
// Easy Anti-Cheat folder and its verified files, the setup program first. The files stay open
// so that nobody can change them while the step copies them.

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/signed.h"

namespace vantor {

struct EacFile {
  std::string listed_path;  // "EasyAntiCheat/..."
  MatchedFile file;
};

struct EacSetup {
  std::filesystem::path folder;  // the install's EasyAntiCheat folder
  std::vector<EacFile> files;
};

}  // namespace vantor
