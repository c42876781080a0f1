#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/desk/single_instance/single_instance.h"
#include "store/paths.h"

// The data folder claimed for this copy, before any thread starts: the
// first copy holds its lock, a later one hands its activation over and
// ends.
//
//   auto claim = startup::claim_single_instance(root, version, config.activation_token);
//   if (claim.exit) return *claim.exit;
namespace korvale_desktop::workbench::startup {

struct Claim {
  std::unique_ptr<desk::single_instance::Instance> instance;  // none: the folder could not be locked
  std::optional<std::string> lock_error;                      // why not, for the log once it is open
  std::optional<int> exit;                                    // this copy's exit status when it must not go on
};

Claim claim_single_instance(const store::StateRoot& root, std::string_view version,
                            const std::optional<std::string>& activation_token);

}  // namespace korvale_desktop::workbench::startup
