#pragma once

// A fresh engine against the fake service: its own home folders and install folder, an
// in-memory keychain, a hand-moved clock, and a task runner that the fixture joins, so every
// worker has finished before a test looks at the results.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/engine/engine.h"
#include "platform/secret_store.h"
#include "support/fake_service.h"
#include "support/log_mark.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

namespace vantor::test {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // The start-up record the engine gets: the fake service's address, the temporary folders, and
  // the test's install folder as the launcher's default (which the player never chose: found empty,
  // it is a first install's, not a drive's empty place).
  [[nodiscard]] LauncherEnv make_env();
  // Builds the engine (after the test wrote whatever files it wants found); `adjust` may change
  // the start-up record first.
  std::shared_ptr<Engine>& start_engine(const std::function<void(LauncherEnv&)>& adjust = {});

  // Waits for every worker the engine started (and those they started).
  void join_workers() { tasks_->join_all(); }

  // The refresh token stored in the launcher's keychain entry, if any.
  [[nodiscard]] std::optional<std::string> stored_token();
  void store_token(const std::string& token);

  // Scripts the download host: a download token for any channel, naming a signed list (of no
  // channel) of build `version` with `files` (listed path, content), each served with ranges.
  // The first file is the start file; listed as runnable only when asked, since an install then
  // gives it the run permission; `launch_args` are the start file's arguments; a build online play
  // needs is marked required. Until a test serves its own, the fixture serves build "1.0" of one
  // small file, so that the install-status refresh finds a build to offer.
  enum class StartFile { Plain, Runnable };
  enum class Required { No, Yes };
  void serve_build(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files,
                   StartFile start_file = StartFile::Plain, const std::vector<std::string>& launch_args = {},
                   Required required = Required::No);

  // Writes the install folder's install state with this status ("ready", "updating") and version.
  void write_install_state(const std::string& status, const std::string& version);

  // A sign-in answer as the service sends it.
  [[nodiscard]] static json::Value token_answer(std::int64_t user_id, const std::string& access,
                                                const std::string& refresh, std::int64_t expires_in = 900);

  // Signs `user_id` in on the running engine as that answer would.
  void sign_in_as(std::int64_t user_id, const std::string& access, const std::string& refresh,
                  std::int64_t expires_in = 900);

  // Log lines written since the test began that contain `part`.
  [[nodiscard]] int log_lines_with(const std::string& part) const;

  [[nodiscard]] std::size_t requests_to(const std::string& path) const { return service_.requests_to(path).size(); }

  TempDir home_;
  TempDir install_dir_;
  FakeService service_;
  ManualClock clock_;
  std::shared_ptr<JoiningTaskRunner> tasks_ = std::make_shared<JoiningTaskRunner>();
  std::shared_ptr<platform::SecretStore> store_ = platform::memory_secret_store();
  std::shared_ptr<Engine> engine_;
  PanelLinkStarter panel_link_;  // handed to the engines the fixture builds
  bool walk_at_start_ = false;   // the engines begin the start's walk as the launcher's start does
  std::atomic<int> wakes_{0};

 private:
  LogMark log_mark_;
};

}  // namespace vantor::test
