#pragma once

// The jobs behind REPORT A BUG and the damaged-files screen. Each runs on a worker thread that
// holds one reference to the engine and shows its progress and result in a `ReportNotice`.

#include <cstdint>
#include <memory>
#include <string>

#include "core/service/api.h"

namespace vantor {

class Engine;

// Sends the player's bug report with the ends of the launcher log and of the game's output;
// the result goes to `EngineState::bug_report`.
void bug_report_job(const std::shared_ptr<Engine>& engine, const std::string& title, const std::string& description);

// Reports every damaged file of the last run, one request each, stopping at the first failure;
// the result goes to `EngineState::damaged_report`. Does nothing when no file is damaged.
void damaged_report_job(const std::shared_ptr<Engine>& engine);

// The log text of a bug report within `limit` bytes (the launcher log, then the game's output).
[[nodiscard]] std::string collect_report_logs(Engine& engine, std::uint64_t limit);

// The player's sentences for a report that couldn't be sent.
[[nodiscard]] std::string bug_report_failure_text(const ApiError& error);
[[nodiscard]] std::string damaged_report_failure_text(const ApiError& error);

}  // namespace vantor
