/*
 * Saves each variable's value before its first change and puts the saved values back, last first,
 * when the object goes.
 */
#include "support/scoped_env.h"

#include <algorithm>
#include <cstdlib>

namespace vantor::test {

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first set of a name saves it: after set("A", "1") then set("A", "2") the destructor
  // restores the value from before both.
  const bool seen = std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; });
  if (!seen) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

void ScopedEnv::put_first_on_path(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  set("PATH", folder.string() + (path != nullptr ? ":" + std::string(path) : std::string()));
}

}  // namespace vantor::test
