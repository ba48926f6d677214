#pragma once

// The fixed sample data of the preview: a launcher document, a state for each preview state
// name, the changes of the --variant names, and the sign-in fields' values. Built in memory;
// nothing is read from disk or the network.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_state.h"
#include "core/service/launcher_document.h"

namespace vantor::ui {

// A --variant name and the state it is meant for.
struct PreviewVariant {
  std::string_view name;
  std::string_view state;
};
extern const std::array<PreviewVariant, 70> kPreviewVariants;

// "unknown variant {name}; there are: ban (--state sign_in), ...\n"
[[nodiscard]] std::string unknown_variant_text(std::string_view name);

[[nodiscard]] LauncherDocument sample_content();
// The three files of the sample repair list, with the given states.
[[nodiscard]] std::vector<vantor::FileRow> sample_installed_files(RowState first, RowState second, RowState third);
[[nodiscard]] EngineState build_sample_state(Screen screen, std::int64_t now);
// Applies a variant's changes; false when the name isn't a preview variant.
bool apply_sample_variant(EngineState& state, std::string_view name, std::int64_t now);

// A folder whose name is 200 characters long, without a space to wrap at.
[[nodiscard]] std::string long_sample_folder();

inline constexpr std::string_view kSampleLogin = "Rook";
// A password for the sample sign-in field, put together at run time; it belongs to no account.
[[nodiscard]] std::string sample_password();

}  // namespace vantor::ui
