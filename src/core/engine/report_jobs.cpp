/*
 * Sends the player's bug reports and damaged-file reports from job threads. Each call goes through
 * `call_with_renewal` so an expired session is renewed. Progress shows in a `ReportNotice` field
 * of the engine state: first `Sending`, then `Sent` or `Failed`, each followed by a wake. The two
 * failure-text functions map service errors to player sentences. A bug report is retried once with
 * a shorter log on 413; damaged files are posted one request per file, stopping at the first
 * failure.
 */
#include "core/engine/report_jobs.h"

#include <algorithm>
#include <functional>

#include "base/log.h"
#include "base/service_fields.h"
#include "base/unicode.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/messages.h"
#include "core/engine/reports.h"
#include "core/engine/session.h"
#include "platform/system.h"

namespace vantor {

namespace {

// No answer to go by, or a server fault other than maintenance.
bool server_away(const ApiError& error) {
  // Example: a 503 with code "maintenance" is not away, while a 502 or a call with no answer is.
  return !error.is_answer() || (error.status >= 500 && error.code != "maintenance");
}

// The pointer to member lets both jobs publish through one setter into their own notice field.
void show(Engine& engine, ReportNotice EngineState::*field, ReportNotice notice) {
  engine.state.with([&](EngineState& s) { s.*field = std::move(notice); });
  engine.wake();
}

}  // namespace

std::string bug_report_failure_text(const ApiError& error) {
  // For bug reports, 429 is tested before the away check; the damaged-report text tests them in
  // the other order.
  if (error.is_status(429)) return "Too many reports in a short time. Try again in a few minutes.";
  if (server_away(error)) return "The server isn't answering. Your text is still here; try again.";
  if (error.status == 401) return "Sign in to send a report.";
  if (error.code == "reports_off") return "Bug reports are closed for now.";
  return "The report couldn't be sent (" + error.code + ").";
}

std::string damaged_report_failure_text(const ApiError& error) {
  if (server_away(error)) return "The report couldn't be sent: the server isn't answering. Try again.";
  if (error.is_status(429)) return "Too many reports for now. This one is already known; try again later.";
  return "The report couldn't be sent (" + error.code + ").";
}

std::string collect_report_logs(Engine& engine, std::uint64_t limit) {
  return collect_report_logs(engine.env.dirs.data / "logs", limit);
}

void bug_report_job(const std::shared_ptr<Engine>& engine, const std::string& title, const std::string& description) {
  Engine& e = *engine;
  show(e, &EngineState::bug_report, report_notice::Sending{});
  auto [installed_version, limit] = e.state.with([](EngineState& s) {
    return std::pair{s.installed_version, report_log_limit(s.document->bug_report.max_log_bytes)};
  });
  // The title is limited to 120 and the description to the first 4000 characters before sending.
  BugReport report{.title = clean_server_text(title, 120),
                   .text = std::string(first_chars(description, 4000)),
                   .launcher_version = e.env.version,
                   .game_version = installed_version,
                   .os = e.env.platform.os + " " + platform::machine_architecture(),
                   .log = collect_report_logs(e, limit)};
  const auto send = [&] {
    return call_with_renewal(e, [&](Renew renew) { return send_bug_report(e, bug_report_body(report), renew); });
  };
  auto result = send();
  // Only a 413 triggers the single retry. The new limit is the smaller of the document's limit and
  // `kReportRetryLogBytes`, so the retry never sends a longer log.
  if (!result && result.error().is_status(413)) {
    // Too large for the service: once more with a shorter log (never longer than the first).
    report.log = collect_report_logs(e, std::min(limit, kReportRetryLogBytes));
    result = send();
  }
  if (result) {
    // A negative id from the service is shown as 0.
    show(e, &EngineState::bug_report,
         report_notice::Sent{.id = static_cast<std::uint64_t>(std::max<std::int64_t>(*result, 0))});
  } else {
    show(e, &EngineState::bug_report, report_notice::Failed{.text = bug_report_failure_text(result.error())});
  }
}

void damaged_report_job(const std::shared_ptr<Engine>& engine) {
  Engine& e = *engine;
  const std::vector<DamagedFile> files = e.state.with([](EngineState& s) { return s.damaged_files; });
  // With no damaged files, no notice is shown at all.
  if (files.empty()) return;
  show(e, &EngineState::damaged_report, report_notice::Sending{});
  // The build the last install, update or verify job worked on: the copy the job left in the
  // state when it ended (its own record is emptied then).
  auto [version, limit] = e.state.with([](EngineState& s) {
    return std::pair{s.job.version, report_log_limit(s.document->bug_report.max_log_bytes)};
  });
  // The log tail is read once and attached to every file's report.
  const std::string log = read_log_tail(static_cast<std::size_t>(limit));
  for (const DamagedFile& file : files) {
    const json::Value body = damaged_report_body(file, version, log);
    auto sent = call_with_renewal(e, [&](Renew renew) { return post_damaged_report(e, body, renew); });
    // The first failure ends the job: files already posted stay sent, and the later ones aren't
    // tried.
    if (!sent) {
      show(e, &EngineState::damaged_report, report_notice::Failed{.text = damaged_report_failure_text(sent.error())});
      return;
    }
  }
  // Per-file answers aren't kept, so success shows id 0.
  show(e, &EngineState::damaged_report, report_notice::Sent{.id = 0});
}

}  // namespace vantor
