#pragma once

#include <memory>

#include "korvaled/ports/attention.h"
#include "korvaled/terminals/registry.h"

// The attention streams of the service over its terminal registry: desktops
// subscribe to the registry's attention hub and get the snapshot of every
// terminal, the journal answers their queries, the tick thread runs the
// registry's pass, and agents' hook events reach their terminal's tracker.
namespace korvaled::attention {

std::shared_ptr<ports::Attention> over_registry(std::shared_ptr<terminals::Registry> registry);

}  // namespace korvaled::attention
