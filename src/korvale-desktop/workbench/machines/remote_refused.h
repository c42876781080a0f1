#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "audit/action.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"

namespace korvale_desktop::workbench {

// Whether policy lets the user work on the machine at `address` (host,
// host:port, user@host[:port] or "wsl:" and a distribution): the refusal,
// written to the audit log first, or nothing.
std::optional<std::string> remote_refused(std::string_view address, const canvas::attach::AttachPolicy& policy,
                                          const std::function<void(audit::Action)>& audit);

}  // namespace korvale_desktop::workbench
