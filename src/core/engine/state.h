#pragma once

// The plain records that the engine's window-visible state is made of: the main screen, the
// running job's progress, and the notices of the launch, the reports, the launcher update and
// the uninstall. Each is plain data that the frame copies whole.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/game/start_cure.h"
#include "core/install/job_progress.h"
#include "core/install/move.h"

namespace vantor {

// The main screen. The numbers are those of the preview's state names.
enum class Screen : std::uint8_t {
  Starting = 0,
  SignIn = 1,
  Install = 7,
  Preparing = 8,
  Downloading = 9,
  Paused = 10,
  Verifying = 11,
  Repairing = 12,
  Ready = 13,
  Update = 14,
  ErrorServer = 15,
  ErrorDamaged = 16,
  ErrorDisk = 17,
  Problem = 18,
  Playing = 19,
  SelfUpdate = 20,
};

// The screen that stands for a job phase while a job runs.
[[nodiscard]] Screen screen_for_phase(JobPhase phase);

// A move cut short that waits for a folder holding the game, or part of it (see
// `settle_folder_move`): nothing installs, checks or starts the game until that folder is back,
// or the player gives it up.
struct MoveWait {
  std::filesystem::path folder;  // the folder it waits for
  SettledMove::WaitReason why = SettledMove::WaitReason::Unreachable;
  // The settle's sentence: why it can't use that folder, and what the player can do. The PLAY
  // page's, and the answer to an install or a game start asked for meanwhile.
  std::string text;
  // The player's way out: the folder that holds the game once this one is given up (empty when
  // neither of the move's folders would), and whether what the move left in this one is cleared at
  // a later start should it come back.
  std::filesystem::path game_if_given_up;
  bool cleared_if_back = false;
  // The folder isn't at its name (missing, out of reach, or something else is there), rather than
  // there but not for the launcher to use.
  [[nodiscard]] bool folder_gone() const {
    return why != SettledMove::WaitReason::Refused && why != SettledMove::WaitReason::LeftBehind;
  }
  bool operator==(const MoveWait&) const = default;
};

// Why the last install didn't fit: bytes needed (headroom included) and bytes free.
struct SpaceShortage {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  bool operator==(const SpaceShortage&) const = default;
};

// What the last file-list check found for the current channel.
struct RemoteBuild {
  std::string version;
  std::vector<std::string> notes;
  std::uint64_t total_size = 0;
  std::uint64_t file_count = 0;
  std::uint64_t fetch_bytes = 0;  // still to download: missing or changed, less what partial downloads hold
  std::uint64_t fetch_files = 0;
  // Not as recorded but at their listed sizes: read first, downloaded only when they prove wrong.
  std::uint64_t check_bytes = 0;
  std::uint64_t check_files = 0;
  bool required = false;
  bool operator==(const RemoteBuild&) const = default;
};

// The Easy Anti-Cheat step of the last launch.
namespace eac_state {
struct None {
  bool operator==(const None&) const = default;
};
struct Asking {
  bool operator==(const Asking&) const = default;
};
struct Declined {
  bool operator==(const Declined&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
struct Blocked {
  std::string text;
  bool operator==(const Blocked&) const = default;
};
}  // namespace eac_state
using EacState =
    std::variant<eac_state::None, eac_state::Asking, eac_state::Declined, eac_state::Failed, eac_state::Blocked>;

// A bug report or a damaged-file report.
namespace report_notice {
struct None {
  bool operator==(const None&) const = default;
};
struct Sending {
  bool operator==(const Sending&) const = default;
};
struct Sent {
  std::uint64_t id = 0;  // 0 when the answer carried none
  bool operator==(const Sent&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
}  // namespace report_notice
using ReportNotice =
    std::variant<report_notice::None, report_notice::Sending, report_notice::Sent, report_notice::Failed>;

// The result of the last launch.
namespace launch_notice {
struct None {
  bool operator==(const None&) const = default;
};
struct Running {
  bool operator==(const Running&) const = default;
};
struct Ended {
  bool has_code = false;  // the game's exit code could be read
  std::int32_t code = 0;
  bool failed = false;  // an exit code exists and is not 0
  bool operator==(const Ended&) const = default;
};
// The game wasn't started: why, and what helps.
struct Failed {
  std::string text;
  StartCure cure = StartCure::Verify;
  bool operator==(const Failed&) const = default;
};
}  // namespace launch_notice
using LaunchNotice =
    std::variant<launch_notice::None, launch_notice::Running, launch_notice::Ended, launch_notice::Failed>;

// The launcher's own update.
namespace launcher_update {
struct None {
  bool operator==(const None&) const = default;
};
// An optional update is available.
struct Offered {
  std::string version;
  bool operator==(const Offered&) const = default;
};
// A required update, and the update being applied (percent 0 until the download runs).
struct Required {
  std::string version;
  std::uint8_t percent = 0;
  bool operator==(const Required&) const = default;
};
// The new launcher is in place; a restart is pending.
struct Installed {
  bool operator==(const Installed&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
// The offer failed its checks: start-up stops on the self-update screen.
struct Refused {
  std::string text;
  bool operator==(const Refused&) const = default;
};
}  // namespace launcher_update
using LauncherUpdate = std::variant<launcher_update::None, launcher_update::Offered, launcher_update::Required,
                                    launcher_update::Installed, launcher_update::Failed, launcher_update::Refused>;

// Reachability of the service.
enum class ApiStatus : std::uint32_t { Untested = 0, Online = 1, Unreachable = 2 };

// The uninstall dialog's progress.
namespace uninstall_state {
struct None {
  bool operator==(const None&) const = default;
};
struct Running {
  std::uint8_t step = 0;
  bool operator==(const Running&) const = default;
};
struct Stopped {
  std::string text;
  bool operator==(const Stopped&) const = default;
};
struct Done {
  std::vector<std::string> kept;  // what stays on this PC
  bool operator==(const Done&) const = default;
};
}  // namespace uninstall_state
using UninstallState =
    std::variant<uninstall_state::None, uninstall_state::Running, uninstall_state::Stopped, uninstall_state::Done>;

// The install-state fields of `EngineState`, copied for the periodic refresh.
struct InstallStatusCopy {
  Screen screen = Screen::Starting;
  std::string installed_version;
  std::uint64_t installed_files = 0;
  std::uint64_t installed_size = 0;
  std::int64_t last_full_check = 0;
  bool installed = false;
  bool interrupted = false;
  bool signed_in = false;
};

}  // namespace vantor
