#pragma once

#include <filesystem>
#include <optional>

#include "diag/bundle.h"

namespace korvale_desktop::workbench::support {

// What the support sheet takes from the environment, read by start-up.
struct SupportEnvironment {
  diag::bundle::Redaction redaction;
  // USERPROFILE, else HOME: its "Downloads" receives the saved file.
  std::optional<std::filesystem::path> home;
};

}  // namespace korvale_desktop::workbench::support
