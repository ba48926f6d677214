#pragma once

#include <map>

#include "imgui.h"
#include "imgui_internal.h"

namespace vantor::ui {

// What the kit keeps between frames for the current toolkit context: made at its first use and
// dropped when the context is destroyed, so that a context made later at the same address (a
// window opened again, the next test) starts afresh. The window's thread only.
template <class State>
State& context_state() {
  thread_local std::map<ImGuiContext*, State> states;
  ImGuiContext* context = ImGui::GetCurrentContext();
  const auto [it, made] = states.try_emplace(context);
  if (made && context != nullptr) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* gone, ImGuiContextHook*) { states.erase(gone); };
    ImGui::AddContextHook(context, &hook);
  }
  return it->second;
}

}  // namespace vantor::ui
