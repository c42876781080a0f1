/*
 * Keeps the manifest's order and any repeats, since each model is tested by itself against the
 * policy.
 */
#include "korvale-desktop/canvas/agent_sheet/offered_models.h"

namespace korvale_desktop::canvas::agent_sheet {

std::vector<std::string> offered_models(const ::agents::manifest::Manifest* manifest,
                                        const entitlement::Effective& policy) {
  std::vector<std::string> offered;
  // Without a manifest the result is empty, which leaves the sheet's model row with its default
  // chip alone.
  if (manifest == nullptr) return offered;
  for (const std::string& model : manifest->models) {
    if (policy.model_allowed(model)) offered.push_back(model);
  }
  return offered;
}

}  // namespace korvale_desktop::canvas::agent_sheet
