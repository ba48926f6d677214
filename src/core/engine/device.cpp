/*
 * Sends the computer report after sign-in and reacts when the service answers with a ban. The
 * helpers format the found identifier names for the log and tie the token used back to the account
 * it belonged to.
 */
#include "core/engine/device.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/log.h"
#include "core/device/device_info.h"
#include "core/engine/calls.h"
#include "core/engine/engine.h"
#include "core/engine/messages.h"
#include "core/engine/session.h"

namespace vantor {

namespace {

// ["machine_guid", "mac"]
std::string quoted_list(const std::vector<std::string>& names) {
  // out.size() > 1 means a name is already in. For example, {"machine_guid", "mac"} gives
  // ["machine_guid", "mac"], and an empty list gives [].
  std::string out = "[";
  for (const std::string& name : names) {
    if (out.size() > 1) out += ", ";
    out += "\"" + name + "\"";
  }
  return out + "]";
}

// The account whose session holds `token`; none when the session moved on already.
std::optional<std::int64_t> account_of(Engine& engine, const std::string& token) {
  return engine.session.with([&](SessionState& s) -> std::optional<std::int64_t> {
    // Matching the access token itself, not just the presence of a session, keeps a session that
    // replaced this one from being taken for the reported one.
    if (!s.session || s.session->access != token) return std::nullopt;
    return s.session->user.id;
  });
}

}  // namespace

void register_device(const std::shared_ptr<Engine>& engine) {
  auto token = access_token(*engine, Renew::WhenDue);
  if (!token) return;
  // Taken right after getting the token and before the slow collection, so a sign-in that happens
  // meanwhile is not mistaken for the reported account.
  const std::optional<std::int64_t> account = account_of(*engine, *token);
  for (IpFamily family : {IpFamily::V4, IpFamily::V6}) {
    // Each worker captures its own copy of the token string, because the local one is gone once
    // this function returns.
    engine->tasks->start([engine, family, copy = *token] { address_check_thread(copy, engine, family); });
  }

  const auto started = std::chrono::steady_clock::now();
  const RawDeviceInfo raw = collect_device_info();
  const json::Value ids = hashed_device_ids(raw);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log_info("computer report: " + quoted_list(device_id_names(ids)) + ", " + std::to_string(elapsed.count()) + " ms");

  const json::Value body = describe_device("launcher", engine->env.version, raw);
  auto sent = api_call(engine->api, "POST", "/v1/me/device", *token, body);
  if (sent) return;

  const ApiError& error = sent.error();
  // Only an answer from the service with code "banned" counts. Transport failures and other codes
  // are just logged.
  const bool banned = error.is_answer() && error.code == "banned";
  // A ban of this computer ends the session it was reported for, not one that followed it.
  const bool still_signed_in =
      account && engine->state.with([&](EngineState& s) { return s.account && s.account->id == *account; });
  if (!banned || !still_signed_in) {
    log_warn("computer report: " + error.describe());
    return;
  }
  log_warn("this computer is banned: signing out");
  // cancel makes the running job stop at its next check. Clearing pause keeps a paused job from
  // waiting on.
  if (engine->job_running.load()) {
    engine->cancel.store(true);
    engine->pause.store(false);
  }
  end_session(*engine, api_error_message(*engine, error), ban_from_error(error));
}

}  // namespace vantor
