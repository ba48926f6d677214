// FIXME: stand-ins until the window exists; the window's own sources replace this file.
#include "main/window.h"

namespace vantor {

namespace {
constexpr const char* kNoWindow = "this build of the launcher has no window yet";
}  // namespace

std::expected<void, std::string> run_launcher_window(LauncherEnv /*env*/, StartOptions /*options*/) {
  return std::unexpected(kNoWindow);
}

std::expected<void, std::string> run_preview_window(StartOptions /*options*/) {
  return std::unexpected(kNoWindow);
}

}  // namespace vantor
