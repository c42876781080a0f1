// The models the agent sheet offers for a program: those its manifest
// lists that the policies in force let agents use, in manifest order.
//
//   facts.models = agent_sheet::offered_models(manifest, view->policy());
#pragma once

#include <string>
#include <vector>

#include "agents/manifest/manifest.h"
#include "entitlement/effective.h"

namespace korvale_desktop::canvas::agent_sheet {

// None for a program without a manifest.
std::vector<std::string> offered_models(const ::agents::manifest::Manifest* manifest,
                                        const entitlement::Effective& policy);

}  // namespace korvale_desktop::canvas::agent_sheet
