/*
 * Writes the fatal ERROR line through the log, and installs a terminate handler that names the
 * pending exception, if there is one, before aborting.
 */
#include "base/crash.h"

#include <cstdlib>
#include <string>

#include "base/log.h"

namespace vantor {

void report_crash(std::string_view error) {
  write_log_line(LogLevel::Error, "the launcher hit a bug and has to close: " + std::string(error));
}

void install_crash_hook() {
  std::set_terminate([] {
    std::string what = "std::terminate was called without an exception";
    // Rethrowing the current exception is the only way to read its text; with none pending, the
    // default message stays.
    if (const std::exception_ptr pending = std::current_exception()) {
      try {
        std::rethrow_exception(pending);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
        what = "an unknown exception";
      }
    }
    report_crash(what);
    std::abort();
  });
}

}  // namespace vantor
