#pragma once

// `Platform`: this system's install tuning and the hooks that reach outside the launcher's own
// code. Built once at start by `new_platform`, kept in the start-up record and only read
// afterwards, so any thread may read it, and call its hooks, without a lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/address_check.h"
#include "core/files/signed.h"
#include "core/game/eac_setup.h"
#include "core/game/step_texts.h"

namespace vantor {

// Free bytes on the volume of a path's nearest existing ancestor; absent when unknown.
using FreeSpaceHook = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
// Where the file system that holds a path is mounted; absent when unknown.
using MountPointHook = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;
// Whether Easy Anti-Cheat is installed and current, asked of the install's setup program.
using EacVerifyHook =
    std::function<std::expected<bool, std::string>(MatchedFile setup_program, std::string_view product_id)>;
// Installs or removes the Easy Anti-Cheat service through one elevated step.
using EacStepHook = std::function<StepOutcome(const EacSetup& setup, std::string_view product_id)>;

struct Platform {
  std::vector<std::chrono::milliseconds> retry_delays;
  EacVerifyHook eac_verify;
  EacStepHook eac_install;
  EacStepHook eac_uninstall;
  bool uses_eac = true;
  FreeSpaceHook free_space;
  MountPointHook mount_point;
  std::string os;                      // this system's name in file lists and update offers
  std::uint64_t download_workers = 3;  // asked for per download pass (1 to 4 used)
  std::uint64_t small_file_limit = 0;  // bytes: the largest file a second worker takes
  std::uint64_t verify_workers = 2;    // asked for by a full check
  std::uint64_t headroom = 0;          // bytes kept free beyond what a download needs
  std::uint32_t downloads_per_damaged_file = 3;
  LoopbackHttp allow_loopback_http = LoopbackHttp::Refused;
};

// The record for this system, asking it for its processor count.
[[nodiscard]] Platform new_platform();

// Verification workers for a system with `processors` processors: at most 4, and 2 when the
// system reports none.
[[nodiscard]] std::uint64_t verify_workers_for(unsigned processors);

}  // namespace vantor
