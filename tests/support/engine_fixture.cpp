/*
 * Builds and drives an engine against the fake service for each test. The constructor trusts the
 * test authority and scripts a default build; start_engine writes a settings file naming the
 * test's install folder when none exists, builds the start-up record through make_env, lets the
 * test adjust it, and keeps the engine in engine_. Token reads and writes go through the running
 * engine's keychain entry, or, before one is started, through a fresh record over the same
 * in-memory store_, so both reach the same stored token. The destructor joins every worker before
 * any member is destroyed.
 */
#include "support/engine_fixture.h"

#include <span>

#include "base/log.h"
#include "core/engine/session.h"
#include "core/files/install_state.h"
#include "core/files/verify.h"
#include "core/install/platform_record.h"
#include "core/launcher/keychain.h"
#include "core/service/auth.h"
#include "support/log_mark.h"
#include "support/signing.h"

namespace vantor::test {

EngineTest::EngineTest() {
  // Points SSL_CERT_FILE at the process's authority file before anything is built, so a TLS client
  // that reads that variable can check the fake service's certificate.
  trust_test_authority();
  serve_build("1.0", {{"bin/vantor", "the game"}});
}

EngineTest::~EngineTest() {
  // The destructor body runs before members are destroyed, so no worker is still running when
  // service_, store_ or the temporary folders go away.
  join_workers();
}

LauncherEnv EngineTest::make_env() {
  LauncherEnv env;
  env.api_base = service_.base_url();
  env.dirs = LauncherDirs{.config = home_.path() / "config", .data = home_.path() / "data"};
  env.default_install_dir = install_dir_.path();
  env.version = "1.0.15";
  env.trusted_keys = built_in_trusted_keys();
  // Lets a test count the engine's wake-ups; wakes_ is atomic so the count can be read while
  // workers still run.
  env.notifier = [this] { ++wakes_; };
  env.agent = build_http_agent(LoopbackHttp::Refused, std::chrono::seconds(2), std::chrono::seconds(5), IpFamily::Any);
  // One in-memory store per test, shared by the engines a test builds, as the system's would be.
  env.refresh_entry = refresh_token_entry(store_, env.api_base, env.dirs.session_token_file());
  env.game_entry = game_sign_in_entry(store_, env.api_base);
  env.platform = new_platform();
  // Every path reports 1 GiB (1 << 30 bytes) free, so the answer never depends on the machine's
  // real disk.
  env.platform.free_space = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ULL << 30); };
  return env;
}

std::shared_ptr<Engine>& EngineTest::start_engine(const std::function<void(LauncherEnv&)>& adjust) {
  // The settings name the test's own install folder unless the test wrote its own.
  if (!std::filesystem::exists(home_ / "config/settings.json")) {
    write_file(home_ / "config/settings.json", R"({"install_dir":")" + install_dir_.path().string() + R"("})");
  }
  LauncherEnv env = make_env();
  // Runs after every default is set, so whatever it changes wins; an empty function is skipped.
  if (adjust) adjust(env);
  // A second call replaces engine_, and the returned reference is to the member, so it sees the
  // newest engine.
  engine_ = new_engine(std::move(env),
                       {.clock = &clock_, .tasks = tasks_, .panel_link = panel_link_, .walk_at_start = walk_at_start_});
  return engine_;
}

std::optional<std::string> EngineTest::stored_token() {
  // Without an engine, a fresh record over the same store_, service address and token file reads
  // the same entry.
  if (engine_) return engine_->env.refresh_entry.get();
  return make_env().refresh_entry.get();
}

void EngineTest::store_token(const std::string& token) {
  if (engine_) {
    engine_->env.refresh_entry.set(token);
    return;
  }
  make_env().refresh_entry.set(token);
}

void EngineTest::serve_build(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files,
                             StartFile start_file, const std::vector<std::string>& launch_args, Required required) {
  json::Value entries = json::Value::array();
  for (const auto& [path, content] : files) {
    FileHasher hasher;
    file_hasher_update(hasher, std::as_bytes(std::span(content.data(), content.size())));
    const FileDigests d = file_hasher_finish(hasher);
    entries.push_back({{"path", path}, {"size", content.size()}, {"md5", d.md5}, {"sha256", d.sha256}});
    // Only the first listed file gets "exec", and only for StartFile::Runnable.
    if (start_file == StartFile::Runnable && path == files.front().first) entries.back()["exec"] = true;
    // Served under /files/{version}/{path}, the same prefix the list's base_url names, so each
    // listed path resolves to its content.
    service_.serve_file("/files/" + version + "/" + path, content);
  }
  json::Value list{{"format", 1},
                   {"version", version},
                   {"base_url", service_.url("/files/" + version + "/")},
                   {"files", entries},
                   {"launch", {{"linux", files.front().first}, {"args", launch_args}}}};
  if (required == Required::Yes) list["required"] = true;
  // Dumped once, so the signed text and the served text are the same bytes.
  const std::string text = json::dump_compact(list);
  service_.answer("GET", "/dl/list.json", 200, text);
  service_.answer("GET", "/dl/list.json.sig", 200, TestSigner::built_in(1).sign_base64(text), "text/plain");
  service_.answer_json("POST", "/v1/beta/download-token", 200,
                       {{"token", "download-token-" + version},
                        {"manifest_url", service_.url("/dl/list.json")},
                        {"signature_url", service_.url("/dl/list.json.sig")}});
}

void EngineTest::write_install_state(const std::string& status, const std::string& version) {
  InstallState state;
  // Any status other than "ready" is written as Updating; "broken", say, becomes Updating.
  state.status = status == "ready" ? InstallStatus::Ready : InstallStatus::Updating;
  state.version = version;
  // ASSERT_TRUE only returns from this function on failure; the test itself goes on.
  ASSERT_TRUE(save_install_state(state, install_dir_.path()));
}

json::Value EngineTest::token_answer(std::int64_t user_id, const std::string& access, const std::string& refresh,
                                     std::int64_t expires_in) {
  return json::Value{{"access", access},
                     {"refresh", refresh},
                     {"expires_in", expires_in},
                     {"user", {{"id", user_id}, {"name", "player"}}}};
}

void EngineTest::sign_in_as(std::int64_t user_id, const std::string& access, const std::string& refresh,
                            std::int64_t expires_in) {
  auto answer = parse_token_answer(token_answer(user_id, access, refresh, expires_in));
  // Stops before dereferencing an answer that failed to parse.
  ASSERT_TRUE(answer);
  // Needs start_engine to have run: engine_ is dereferenced without a check.
  store_session(*engine_, std::move(*answer));
}

int EngineTest::log_lines_with(const std::string& part) const {
  return log_mark_.count(part);
}

}  // namespace vantor::test
