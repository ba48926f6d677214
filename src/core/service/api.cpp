/*
 * Implements the API client declared in api.h. api_call joins the base and path, sends the
 * request, wipes the texts of its own body copy, reads a capped answer and parses it. Every
 * failure becomes an ApiError, either through api_error_from_body or as a plain message. The
 * remaining functions read an error's code, ban record and single fields; each returns none or a
 * default on any mismatch rather than failing.
 */
#include "core/service/api.h"

#include <cmath>
#include <limits>

#include "base/player_texts.h"
#include "base/server_words.h"
#include "base/service_fields.h"
#include "base/utf8.h"

namespace vantor {
namespace {

// Keeps only ASCII letters, digits and '_' and stops at kMaxCodeLength kept characters, so a
// server code "bad-token!" becomes "badtoken". This filtered form is what ApiError::code holds.
std::string filter_code(std::string_view raw) {
  std::string code;
  for (char c : raw) {
    if (code.size() == kMaxCodeLength) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (keep) code.push_back(c);
  }
  return code;
}

}  // namespace

std::string normalize_api_base(std::string_view base) {
  // trim_unicode_space also removes non-ASCII spaces: "  /api//  " becomes "/api".
  std::string_view out = trim_unicode_space(base);
  while (!out.empty() && out.back() == '/') out.remove_suffix(1);
  return std::string(out);
}

ApiClient::ApiClient(HttpAgent agent_in, std::string_view base_in)
    : base(normalize_api_base(base_in)), agent(std::move(agent_in)) {}

std::string ApiError::describe() const {
  if (kind == Kind::Message) return text;
  // Only an Answer reaches this line; its code goes through server_words_for_log before it is
  // logged.
  return server_words_for_log(code) + " (" + std::to_string(status) + ")";
}

std::expected<json::Value, ApiError> api_call(const ApiClient& client, std::string_view method, std::string_view path,
                                              const std::optional<std::string>& bearer,
                                              std::optional<json::Value> body) {
  // This is plain concatenation, so the path must bring its own leading '/': "/v1/me" after "/api"
  // gives "/api/v1/me".
  const std::string url = client.base + std::string(path);
  auto response = api_request(client.agent, method, url, bearer, {{"Accept", "application/json"}}, body, {});
  // The body was taken by value, so only this call's copy is wiped; the wipe runs whether or not
  // the request failed.
  if (body) json::wipe_texts(*body);
  if (!response) return std::unexpected(api_error_from_body(response.error()));
  // A read failure, including one caused by the kApiAnswerLimit cap, goes through the same error
  // mapping as a failed request.
  auto text = read_body_capped(*response, kApiAnswerLimit);
  if (!text) return std::unexpected(api_error_from_body(text.error()));
  // A successful answer with no body gives JSON null, so callers that ignore the content need no
  // special case.
  if (text->empty()) return json::Value(nullptr);
  auto value = json::parse_answer(*text);
  if (!value) return std::unexpected(ApiError::message("the API's answer isn't JSON (" + value.error() + ")"));
  return std::move(*value);
}

ApiError api_error_from_body(const RequestError& error) {
  switch (error.kind) {
    case RequestError::Kind::AddressRefused:
      return ApiError::message("address refused: " + error.text);
    case RequestError::Kind::Transport:
      return ApiError::message(error.text);
    case RequestError::Kind::Status:
      break;
  }
  // A body that isn't JSON becomes null. The code then stays "http_{status}" unless an object body
  // has an "error" field.
  json::Value parsed = json::parse_answer(error.body).value_or(json::Value(nullptr));
  std::string code = "http_" + std::to_string(error.status);
  if (parsed.is_object()) {
    // Traced with status 403: {"error":"banned"} gives "banned", {"error":{"code":"x"}} gives "x",
    // {"error":{}} gives "error", and {"error":42} keeps "http_403".
    if (auto it = parsed.find("error"); it != parsed.end()) {
      if (it->is_string()) {
        code = it->get<std::string>();
      } else if (it->is_object()) {
        const auto inner = it->find("code");
        code = inner != it->end() && inner->is_string() ? inner->get<std::string>() : "error";
      }
    }
  } else {
    // Only an object body is kept on the error, so the body readers see either an object or null.
    parsed = nullptr;
  }
  return ApiError::answer(filter_code(code), std::move(parsed), error.status);
}

std::string error_code_for_texts(const ApiError& error) {
  // Every Message failure, whether transport, refused address or unparsable answer, collapses to
  // "network".
  return error.is_answer() ? error.code : "network";
}

std::optional<BanInfo> ban_from_error(const ApiError& error) {
  if (!error.is_answer() || error.code != "banned") return std::nullopt;
  BanInfo ban;
  const json::Value* record = object_field(error.body, "ban");
  // A "banned" answer without a "ban" object still gives a ban, with every field at its default:
  // no reason, for good, account-wide, no appeal.
  if (record == nullptr) return ban;
  if (auto reason = raw_text_field(*record, "reason")) ban.reason = clean_server_text(*reason, 200);
  ban.until = integer_field(*record, "until");
  ban.machine = bool_field(*record, "machine").value_or(false);
  const auto appeal = raw_text_field(*record, "appeal");
  // Any other appeal text, or none at all, leaves Appeal::None.
  if (appeal == "pending") ban.appeal = BanInfo::Appeal::Pending;
  if (appeal == "denied") ban.appeal = BanInfo::Appeal::Denied;
  return ban;
}

std::optional<std::int64_t> error_number_field(const ApiError& error, std::string_view field) {
  if (!error.is_answer() || !error.body.is_object()) return std::nullopt;
  const auto it = error.body.find(field);
  if (it == error.body.end() || !it->is_number()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // An unsigned value above the signed maximum saturates to it.
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // Other numbers are truncated toward zero: 3.9 gives 3 and -3.9 gives -3; a NaN gives none.
  const double f = std::trunc(it->get<double>());
  if (std::isnan(f)) return std::nullopt;
  // 2^63 is exactly representable; everything at or above it saturates.
  if (f >= 9223372036854775808.0) return kMax;
  // -2^63 is exactly int64's minimum, so reaching it also saturates; every value past both checks
  // fits the cast.
  if (f <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(f);
}

std::optional<std::string> error_text_field(const ApiError& error, std::string_view field) {
  if (!error.is_answer()) return std::nullopt;
  auto text = raw_text_field(error.body, field);
  if (!text) return std::nullopt;
  // Unlike raw_text_field, the text is cleaned and cut to 300 characters before it can be shown.
  return clean_server_text(*text, 300);
}

std::string ban_until_text(const std::optional<std::int64_t>& until) {
  if (!until) return "for good";
  return "until " + date_text(*until);
}

std::optional<std::int64_t> integer_field(const json::Value& object, std::string_view field) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(field);
  if (it == object.end()) return std::nullopt;
  // A number that json::convert can't fit into int64 gives none rather than an error.
  auto value = json::convert<std::int64_t>(*it);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<bool> bool_field(const json::Value& object, std::string_view field) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(field);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> raw_text_field(const json::Value& object, std::string_view field) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(field);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer points into `object`, so it is valid only while that value lives unchanged.
const json::Value* object_field(const json::Value& object, std::string_view field) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(field);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace vantor
