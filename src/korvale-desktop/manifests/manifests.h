#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/manifest/manifest.h"

// The agent manifests in force. Until signed remote configuration reaches
// this build they are the built-in ones, read once; a caller keeps the
// shared list it got for as long as it needs it.
namespace korvale_desktop::manifests {

using Manifests = std::shared_ptr<const std::vector<agents::manifest::Manifest>>;

// Never null; empty only if a built-in manifest failed to load, which is
// logged once.
Manifests manifests();

// The manifest whose id is `id`, first in list order.
const agents::manifest::Manifest* find(const Manifests& list, std::string_view id);

}  // namespace korvale_desktop::manifests

namespace korvale_desktop::manifests {

// Why the remote configuration pauses this agent kind, or none. Nothing is
// paused until signed remote configuration reaches this build.
std::optional<std::string> paused(std::string_view kind);

}  // namespace korvale_desktop::manifests
