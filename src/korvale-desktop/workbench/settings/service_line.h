#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvale-desktop/machines/terminal_hub/hub_types.h"

namespace korvale_desktop::workbench::settings {

// The state of this computer's terminal service as the settings sheet
// writes it: "Running · process 42", "Not answering", "Not answering ·
// process 42" or "Not running".
std::string service_line(std::optional<std::uint32_t> pid, const machines::terminal_hub::ServiceProbe& last);

}  // namespace korvale_desktop::workbench::settings
