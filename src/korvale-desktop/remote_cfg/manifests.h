#pragma once

#include <memory>
#include <vector>

#include "agents/manifest/manifest.h"

// The agent manifests in force. Until signed remote configuration reaches
// this build they are the built-in ones, read once; a caller keeps the
// shared list it got for as long as it needs it.
namespace korvale_desktop::remote_cfg {

using Manifests = std::shared_ptr<const std::vector<agents::manifest::Manifest>>;

// Never null; empty only if a built-in manifest failed to load, which is
// logged once.
Manifests manifests();

// The manifest whose id is `id`, first in list order.
const agents::manifest::Manifest* find(const Manifests& list, std::string_view id);

}  // namespace korvale_desktop::remote_cfg
