#pragma once

// The service's JSON API client: every endpoint call goes through `api_call`, which sends the
// request with `api_request` (http.h), reads at most 1 MiB of answer and parses it as JSON, and
// turns every failure into an `ApiError`: either a plain text (no answer to go by) or the
// service's own answer with its error code. Small readers pull the ban record and single fields
// out of an error answer. Nothing here keeps state, logs or retries; any thread may call it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/service/http.h"

namespace vantor {

inline constexpr std::size_t kApiAnswerLimit = 1048576;

// White space trimmed at both ends, then every trailing '/' removed.
[[nodiscard]] std::string normalize_api_base(std::string_view base);

// The API base address with the agent. The base is trimmed of white space at both ends and of
// every trailing '/'; paths are appended to it as they are.
struct ApiClient {
  ApiClient(HttpAgent agent, std::string_view base);

  std::string base;
  HttpAgent agent;
};

// The failure of one API call.
struct ApiError {
  enum class Kind {
    Message,  // no answer to go by: `text`
    Answer,   // the service answered with an error status: `code`, `body`, `status`
  };
  Kind kind = Kind::Message;
  std::string text;
  std::string code;  // at most 48 characters of [A-Za-z0-9_]
  json::Value body;  // the answer when it was a JSON object, else null
  std::uint16_t status = 0;

  [[nodiscard]] static ApiError message(std::string text) { return {.kind = Kind::Message, .text = std::move(text)}; }
  [[nodiscard]] static ApiError answer(std::string code, json::Value body, std::uint16_t status) {
    return {.kind = Kind::Answer, .code = std::move(code), .body = std::move(body), .status = status};
  }

  [[nodiscard]] bool is_answer() const { return kind == Kind::Answer; }
  // True for an `Answer` with that status (callers retry once with a renewed token on 401).
  [[nodiscard]] bool is_status(std::uint16_t s) const { return kind == Kind::Answer && status == s; }
  // For log lines: the text, or "{code} ({status})" with the code as `server_words_for_log`
  // leaves it.
  [[nodiscard]] std::string describe() const;
  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// The ban record of an answer whose code is "banned".
struct BanInfo {
  enum class Appeal { None, Pending, Denied };
  std::string reason;                 // cleaned, at most 200 characters
  std::optional<std::int64_t> until;  // none: for good
  bool machine = false;               // this computer rather than the account
  Appeal appeal = Appeal::None;
  friend bool operator==(const BanInfo&, const BanInfo&) = default;
};

// `base` + `path`; "Accept: application/json"; the optional bearer token and JSON body; any
// status outside 200-299 is an error. An empty answer gives JSON null. The body is the call's
// own, and its texts are wiped once it is sent: it may carry a password, a code or a token.
[[nodiscard]] std::expected<json::Value, ApiError> api_call(const ApiClient& client, std::string_view method,
                                                            std::string_view path,
                                                            const std::optional<std::string>& bearer,
                                                            std::optional<json::Value> body);

// AddressRefused → "address refused: {text}"; Transport → its text; Status → an `Answer` whose
// code comes from the body's "error" (a text, or an object's "code"), else "http_{status}".
[[nodiscard]] ApiError api_error_from_body(const RequestError& error);

// The error's code as the player's texts branch on it: "network" for a failure without an answer.
[[nodiscard]] std::string error_code_for_texts(const ApiError& error);

[[nodiscard]] std::optional<BanInfo> ban_from_error(const ApiError& error);
// A number field of an `Answer`'s body: integers as they are (saturating above the signed
// range), other numbers truncated toward zero and saturated.
[[nodiscard]] std::optional<std::int64_t> error_number_field(const ApiError& error, std::string_view field);
// A text field of an `Answer`'s body, cleaned and cut to 300 characters.
[[nodiscard]] std::optional<std::string> error_text_field(const ApiError& error, std::string_view field);
// "until {date}" or "for good".
[[nodiscard]] std::string ban_until_text(const std::optional<std::int64_t>& until);

// Field readers for service answers. An integer is a JSON number without fraction or exponent
// within the signed 64-bit range; a value that is not an object, a missing field or a field of
// another kind gives none.
[[nodiscard]] std::optional<std::int64_t> integer_field(const json::Value& object, std::string_view field);
[[nodiscard]] std::optional<bool> bool_field(const json::Value& object, std::string_view field);
// The field's text unchanged (not cleaned or cut).
[[nodiscard]] std::optional<std::string> raw_text_field(const json::Value& object, std::string_view field);
// The field when it is an object (else nullptr).
[[nodiscard]] const json::Value* object_field(const json::Value& object, std::string_view field);

}  // namespace vantor
