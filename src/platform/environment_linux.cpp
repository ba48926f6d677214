#include <cstdlib>

#include "platform/environment.h"

namespace vantor::platform {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // getenv is safe here: the launcher never changes its own environment.
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace {

// An XDG base variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_base(const EnvLookup& env, const char* variable,
                                              const std::filesystem::path& below_home) {
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home) / below_home;
  return std::nullopt;
}

}  // namespace

UserFolderBases user_folder_bases(const EnvLookup& env) {
  return {.roaming = xdg_base(env, "XDG_CONFIG_HOME", ".config"),
          .local = xdg_base(env, "XDG_DATA_HOME", ".local/share")};
}

std::filesystem::path temp_folder() {
  std::error_code ec;
  auto path = std::filesystem::temp_directory_path(ec);
  if (ec || path.empty()) return "/tmp";
  return path;
}

}  // namespace vantor::platform
