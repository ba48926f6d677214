/*
 * Turns a failed service call into the sentence the player reads. `api_error_message` tests the
 * code from `error_code_for_texts` in a fixed order. Three helpers build the longer sentences for
 * bans, maintenance and wrong credentials, reading the error's own fields before the engine's
 * document. Codes not matched fall to a server-fault sentence for status 500 and above, otherwise
 * to a generic one that names the code.
 */
#include "core/engine/messages.h"

#include <optional>

#include "core/engine/engine.h"

namespace vantor {

namespace {

std::string ban_text(Engine& engine, const ApiError& error) {
  // An error whose ban details can't be read is described with a default `BanInfo`.
  const BanInfo ban = ban_from_error(error).value_or(BanInfo{});
  std::string text =
      std::string("This ") + (ban.machine ? "computer" : "account") + " is banned " + ban_until_text(ban.until) + ".";
  // Trailing dots are stripped so the added "." doesn't double them: a reason "Cheating.." reads
  // "Reason: Cheating.".
  std::string reason = ban.reason;
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (!ban.reason.empty()) text += " Reason: " + reason + ".";
  switch (ban.appeal) {
    case BanInfo::Appeal::None: {
      // The appeal sentence is offered only when the current document has an appeal link.
      const bool has_link = engine.state.with([](EngineState& s) { return appeal_link(*s.document).has_value(); });
      if (has_link) text += " You can appeal once, on the support page.";
      break;
    }
    case BanInfo::Appeal::Pending:
      text += " Your appeal is being looked at.";
      break;
    case BanInfo::Appeal::Denied:
      text += " Your appeal was denied.";
      break;
  }
  return text;
}

std::string maintenance_text(Engine& engine, const ApiError& error) {
  constexpr std::string_view kClosed = "Maintenance: sign-in is closed for now. ";
  // The error's own non-empty message wins, then the document's maintenance message, then a fixed
  // "Try again later.".
  if (auto message = error_text_field(error, "message"); message && !message->empty()) {
    return std::string(kClosed) + *message;
  }
  std::string from_document = engine.state.with([](EngineState& s) { return s.document->maintenance.message; });
  if (!from_document.empty()) return std::string(kClosed) + from_document;
  return std::string(kClosed) + "Try again later.";
}

std::string wrong_credentials_text(const ApiError& error) {
  const std::optional<std::int64_t> left = error_number_field(error, "attempts_left");
  // A missing, zero or negative count gives only the short sentence.
  if (!left || *left <= 0) return "Wrong name or password.";
  // Example: attempts_left 1 and no lock_minutes gives "Wrong name or password. 1 try left before
  // a 5-minute wait.".
  const std::int64_t minutes = error_number_field(error, "lock_minutes").value_or(5);
  return "Wrong name or password. " + std::to_string(*left) + (*left == 1 ? " try" : " tries") + " left before a " +
         std::to_string(minutes) + "-minute wait.";
}

}  // namespace

std::string api_error_message(Engine& engine, const ApiError& error) {
  const std::string code = error_code_for_texts(error);
  if (code == "locked" || code == "rate_limited") return "Too many tries. You can sign in again in {clock}.";
  if (code == "banned") return ban_text(engine, error);
  if (code == "invalid") return "Fill in your name or email and your password.";
  if (code == "network") return "Can't reach the server. Check your connection and try again.";
  if (code == "maintenance") return maintenance_text(engine, error);
  if (code == "unavailable" || code == "two_factor_unavailable") {
    return "Two-factor sign-in isn't available right now. Try again later.";
  }
  if (code == "wrong_credentials") return wrong_credentials_text(error);
  // This is tested after every named code, so a 503 whose code is "maintenance" still gets the
  // maintenance sentence.
  if (error.status >= 500) return "The server has a problem right now. Try again in a minute.";
  return "Sign-in didn't work (" + code + "). Try again.";
}

}  // namespace vantor
