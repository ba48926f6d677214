#include "base/ui_wake.h"

#include <atomic>
#include <memory>

namespace vantor {
namespace {

std::atomic<const UiContext*> g_context{nullptr};

}  // namespace

bool set_ui_context(UiContext context) {
  auto fresh = std::make_unique<const UiContext>(std::move(context));
  const UiContext* expected = nullptr;
  if (!g_context.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return false;
  (void)fresh.release();  // kept for the rest of the process: readers hold it without a lock
  return true;
}

const UiContext* ui_context() {
  return g_context.load(std::memory_order_acquire);
}

void wake_ui() {
  if (const UiContext* context = ui_context(); context != nullptr && context->request_repaint) {
    context->request_repaint();
  }
}

}  // namespace vantor
