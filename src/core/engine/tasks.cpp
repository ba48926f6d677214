#include "core/engine/tasks.h"

#include <string>
#include <system_error>
#include <thread>

#include "base/crash.h"
#include "base/log.h"

namespace vantor {

namespace {

class DetachedTaskRunner final : public TaskRunner {
 public:
  void start(std::function<void()> body) override {
    try {
      std::thread([body = std::move(body)] { run_thread_body(body); }).detach();
    } catch (const std::system_error& e) {
      // The work is dropped: every task of the engine comes again with a later action or refresh.
      log_warn(std::string("a worker thread couldn't be started: ") + e.what());
    }
  }
};

}  // namespace

std::shared_ptr<TaskRunner> detached_task_runner() {
  static const auto runner = std::make_shared<DetachedTaskRunner>();
  return runner;
}

}  // namespace vantor
