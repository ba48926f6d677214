#include "support/main_road.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/build_config.h"
#include "base/json.h"
#include "core/files/verify.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace vantor::test {
namespace {

// Fixed tokens handed out by every successful sign-in; the two-factor route accepts only this
// ticket.
constexpr const char* kAccess = "road-access-token";
constexpr const char* kRefresh = "road-refresh-token";
constexpr const char* kTicket = "road-two-factor-ticket";

json::Value user_record(const MainRoadOptions& options) {
  return {{"id", 7}, {"name", options.login}, {"email", options.login + "@example.com"}, {"verified", true}};
}

json::Value token_answer(const MainRoadOptions& options) {
  return {{"user", user_record(options)}, {"access", kAccess}, {"refresh", kRefresh}, {"expires_in", 3600}};
}

// Bytes that change along the file, so a shifted or repeated piece doesn't pass the checksums.
std::string filler(std::uint64_t size) {
  // Traced: index 0 gives 'a', index 1 gives 13, which is 'n', and index 2 gives 26 % 26, which is
  // 'a'. The i / 97 term moves both letters on by one every 97 bytes, so index 97 gives (1261 + 1)
  // % 26 = 14, which is 'o'.
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 13 + i / 97) % 26);
  return out;
}

json::Value list_entry(const std::string& path, const std::string& content, bool exec) {
  // Digests are taken over exactly the bytes served for that path, so the list matches what the
  // service returns.
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(content.data(), content.size())));
  const FileDigests d = file_hasher_finish(hasher);
  return {{"path", path}, {"size", content.size()}, {"md5", d.md5}, {"sha256", d.sha256}, {"exec", exec}};
}

}  // namespace

// The program's size and SHA-256 are computed once and used both in the answer and in the signed
// statement.
json::Value MainRoad::launcher_offer() {
  const std::string& program = options_.launcher_program;
  FileHasher hasher;
  file_hasher_update(hasher, std::as_bytes(std::span(program.data(), program.size())));
  const std::string sha256 = file_hasher_finish(hasher).sha256;
  // The vendor's statement of the offer, which the launcher proves with its built-in key.
  const std::string statement = "vantor-launcher 1\nversion " + options_.launcher_version + "\nos linux\nsize " +
                                std::to_string(program.size()) + "\nsha256 " + sha256 + "\n";
  // When the launcher is marked required, the minimum equals the offered version; otherwise it is
  // 0.0.0.
  return {{"latest", options_.launcher_version},
          {"minimum", options_.launcher_required ? options_.launcher_version : "0.0.0"},
          {"downloads",
           {{"linux",
             {{"url", service_.url(launcher_path())},
              {"size", program.size()},
              {"sha256", sha256},
              {"signature", TestSigner::built_in(1).sign_base64(statement)}}}}}};
}

MainRoad::MainRoad(FakeService& service, MainRoadOptions options) : service_(service), options_(std::move(options)) {
  const std::string game = read_file(VANTOR_FAKE_GAME);
  if (game.empty()) throw std::runtime_error("the stand-in game can't be read at " VANTOR_FAKE_GAME);
  const std::string data = filler(options_.data_bytes);
  // Ends with '/', so each listed path is served at files_base plus that path.
  const std::string files_base = service_.url("/files/" + options_.version + "/");
  service_.serve_file("/files/" + options_.version + "/" + start_file(), game);
  json::Value files = json::Value::array();
  // The start file is always listed first and marked executable; the data file, readme, added
  // files and pieces follow, none of them executable.
  files.push_back(list_entry(start_file(), game, true));
  if (options_.lists_data_file) {
    service_.serve_file("/files/" + options_.version + "/" + data_file(), data);
    files.push_back(list_entry(data_file(), data, false));
  }
  if (!options_.readme.empty()) {
    service_.serve_file("/files/" + options_.version + "/readme.txt", options_.readme);
    files.push_back(list_entry("readme.txt", options_.readme, false));
  }
  for (const auto& [path, bytes] : options_.added) {
    service_.serve_file("/files/" + options_.version + "/" + path, bytes);
    files.push_back(list_entry(path, bytes, false));
  }
  for (std::size_t i = 0; i < options_.pieces; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "data/pieces/%04zu.pak", i);
    // Each piece its own bytes: the filler shifted by its number.
    std::string piece = filler(1024 + (i * 37) % 3072 + i);
    piece.erase(0, i);
    service_.serve_file("/files/" + options_.version + "/" + name, piece);
    files.push_back(list_entry(name, piece, false));
  }

  json::Value args = json::Value::array();
  for (const std::string& action : options_.game_actions) args.push_back(action);
  // created_at is taken from the clock at construction.
  json::Value list{{"format", 1},
                   {"channel", "live"},
                   {"version", options_.version},
                   {"created_at", static_cast<std::int64_t>(std::time(nullptr))},
                   {"base_url", files_base},
                   {"launch", {{"linux", start_file()}, {"args", args}}},
                   {"files", std::move(files)}};
  // Without `required`, the key is left out rather than set to false.
  if (options_.required) list["required"] = true;
  const std::string list_text = json::dump_compact(list);
  // Signed only when it is the one listed: a road over another host's build (another build's
  // launcher, whose key this build may not read) needs no key of this build.
  if (options_.list_url.empty()) {
    service_.answer("GET", "/live/list.json", 200, list_text);
    service_.answer("GET", "/live/list.json.sig", 200, TestSigner::built_in(1).sign_base64(list_text), "text/plain");
  }

  // With a list_url of its own, neither list route is scripted here and the channel points
  // elsewhere.
  const std::string list_url = options_.list_url.empty() ? service_.url("/live/list.json") : options_.list_url;
  const std::string signature_url =
      options_.signature_url.empty() ? service_.url("/live/list.json.sig") : options_.signature_url;
  // Captures by reference but is only called inside this constructor, and it returns the finished
  // text, so nothing captured is used after the call.
  const auto document = [&](json::Value launcher) {
    return json::dump_compact({{"launcher", std::move(launcher)},
                               {"channels",
                                {{"live",
                                  {{"version", options_.version},
                                   {"required", false},
                                   {"manifest_url", list_url},
                                   {"signature_url", signature_url}}}}},
                               {"default_channel", "live"},
                               {"server_time", static_cast<std::int64_t>(std::time(nullptr))}});
  };
  // Latest is this build's own version with minimum 0.0.0, so no newer launcher is named.
  const std::string without_offer = document({{"latest", build::kVersion}, {"minimum", "0.0.0"}});
  if (options_.launcher_program.empty()) {
    service_.answer("GET", "/v1/launcher", 200, without_offer);
  } else {
    // The offer stands until the launcher has been fetched once when so asked: the same program
    // offered as a newer version would otherwise be offered to itself again once it runs.
    const std::string with_offer = document(launcher_offer());
    // Shared by the download and document handlers, which may run on different server threads,
    // hence atomic.
    const auto fetched = std::make_shared<std::atomic<bool>>(false);
    service_.on("GET", launcher_path(),
                [program = options_.launcher_program, fetched](const FakeRequest&, httplib::Response& res) {
                  fetched->store(true);
                  res.set_content(program, "application/octet-stream");
                });
    service_.on("GET", "/v1/launcher",
                [with_offer, without_offer, fetched, once = options_.launcher_offered_once](const FakeRequest&,
                                                                                            httplib::Response& res) {
                  // With launcher_offered_once, the first fetch of the program switches every
                  // later document to the one without an offer; otherwise the offer stays.
                  res.set_content(once && fetched->load() ? without_offer : with_offer, "application/json");
                });
  }

  // A copy of the options for the sign-in handlers, which outlive this constructor.
  const MainRoadOptions road = options_;
  service_.on("POST", "/v1/auth/login", [road](const FakeRequest& req, httplib::Response& res) {
    const auto body = json::parse_strict(req.request.body);
    // A body that isn't valid JSON, isn't an object or lacks either field counts as a wrong
    // sign-in.
    const bool right = body && body->is_object() && body->value("login", "") == road.login &&
                       body->value("password", "") == road.password;
    // With a two-factor code set, correct credentials give 401 with a ticket instead of tokens, so
    // tokens then come only from /v1/auth/two-factor.
    if (right && !road.two_factor_code.empty()) {
      res.status = 401;
      const json::Value step{{"error", "two_factor_required"},
                             {"two_factor", {{"method", "app"}, {"ticket", kTicket}, {"expires_in", 600}}}};
      res.set_content(json::dump_compact(step), "application/json");
      return;
    }
    if (right) {
      res.set_content(json::dump_compact(token_answer(road)), "application/json");
      return;
    }
    res.status = 401;
    res.set_content(R"({"error":"invalid_credentials","message":"Wrong name or password."})", "application/json");
  });
  service_.on("POST", "/v1/auth/two-factor", [road](const FakeRequest& req, httplib::Response& res) {
    const auto body = json::parse_strict(req.request.body);
    // An empty two_factor_code makes every code wrong.
    const bool right = !road.two_factor_code.empty() && body && body->is_object() &&
                       body->value("ticket", "") == kTicket && body->value("code", "") == road.two_factor_code;
    if (right) {
      res.set_content(json::dump_compact(token_answer(road)), "application/json");
      return;
    }
    res.status = 401;
    // tries_left is always 4; wrong codes are not counted.
    res.set_content(R"({"error":"wrong_code","tries_left":4})", "application/json");
  });
  // Refresh always succeeds with the same tokens, whatever the request holds.
  service_.answer_json("POST", "/v1/auth/refresh", 200, token_answer(road));
  service_.answer_json("GET", "/v1/me", 200, {{"user", user_record(road)}});
  // The download token points at the same list and signature as the channel and expires an hour
  // after it is scripted.
  service_.answer_json("POST", "/v1/beta/download-token", 200,
                       {{"token", "road-download-token"},
                        {"manifest_url", list_url},
                        {"signature_url", signature_url},
                        {"expires_at", static_cast<std::int64_t>(std::time(nullptr)) + 3600}});
  service_.answer_json("POST", "/v1/auth/handoff", 200, {{"token", "road-game-session"}});
  // Logout, seen and device answer only with an empty object.
  service_.answer_json("POST", "/v1/auth/logout", 200, json::Value::object());
  service_.answer_json("POST", "/v1/me/seen", 200, json::Value::object());
  service_.answer_json("POST", "/v1/me/device", 200, json::Value::object());
}

}  // namespace vantor::test
