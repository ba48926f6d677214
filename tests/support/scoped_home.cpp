/*
 * Creates only the home folder, not the XDG folders under it, then points HOME and the XDG
 * variables there through the ScopedEnv member.
 */
#include "support/scoped_home.h"

namespace vantor::test {

ScopedHome::ScopedHome() {
  std::filesystem::create_directories(home());
  set("HOME", home().string());
  set("XDG_CONFIG_HOME", config().string());
  set("XDG_DATA_HOME", data().string());
  set("XDG_CACHE_HOME", (home() / ".cache").string());
  set("XDG_STATE_HOME", (home() / ".local" / "state").string());
}

ScopedHome::~ScopedHome() = default;

}  // namespace vantor::test
