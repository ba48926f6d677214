#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vantor::test {

// A temporary folder that HOME and the XDG base variables point into while the object lives:
// HOME = {temp}/home, XDG_CONFIG_HOME = {temp}/home/.config, XDG_DATA_HOME =
// {temp}/home/.local/share, XDG_CACHE_HOME and XDG_STATE_HOME likewise. Everything a test
// creates or removes through the user's folders stays inside it. The previous values come back
// when it goes. Make it before starting any thread: it changes the process environment.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return temp_.path(); }
  [[nodiscard]] std::filesystem::path home() const { return temp_.path() / "home"; }
  [[nodiscard]] std::filesystem::path config() const { return home() / ".config"; }
  [[nodiscard]] std::filesystem::path data() const { return home() / ".local" / "share"; }

  // Sets (or with none, unsets) one more variable, restored with the others.
  void set(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }

 private:
  TempDir temp_;
  ScopedEnv env_;  // after temp_: the variables come back before the folder goes
};

}  // namespace vantor::test
