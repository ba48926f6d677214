#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor::test {

// Environment variables set for the life of the object: each variable's previous value (or its
// absence) comes back when it goes. Make it before starting any thread: it changes the process
// environment.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets (or with none, unsets) `name`.
  void set(const std::string& name, const std::optional<std::string>& value);
  // Puts `folder` first on PATH, so that the programs in it stand in for the system's.
  void put_first_on_path(const std::filesystem::path& folder);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vantor::test
