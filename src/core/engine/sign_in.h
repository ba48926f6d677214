#pragma once

#include <memory>
#include <string>

#include "base/wipe.h"
#include "core/service/auth.h"

namespace vantor {

class Engine;

// The SIGN IN button: signs in with the typed login (trimmed here) and password, asks for a
// second factor, or shows why not. A refused sign-in never touches the stored refresh token or
// the session.
void sign_in_job(const std::shared_ptr<Engine>& engine, const std::string& login, const SecretText& password);

// The common end of every successful sign-in (password or code step): keeps the session,
// starts the device report, remembers the login, and picks the install screen.
void finish_sign_in(const std::shared_ptr<Engine>& engine, TokenAnswer answer, const std::string& login);

// The SIGN OUT action: stops a running job, tells the service, forgets the game's sign-in and
// ends the session.
void sign_out_job(const std::shared_ptr<Engine>& engine);

// Starts the device report on its own worker; nothing waits for it.
void start_device_report(const std::shared_ptr<Engine>& engine);

inline constexpr std::string_view kFillInText = "Fill in your name or email and your password.";

}  // namespace vantor
