#pragma once

#include <memory>

#include "korvaled/bridges/host_port/terminal_access.h"
#include "korvaled/ports/attention.h"
#include "korvaled/terminals/registry.h"

// The bridges' way to the service's own terminals: each peer address is
// served by the lowest running terminal of that peer in the registry, and
// hook events go on to the attention component when there is one.
namespace korvaled::bridges {

std::shared_ptr<TerminalAccess> registry_terminals(std::shared_ptr<terminals::Registry> registry,
                                                   std::shared_ptr<ports::Attention> attention);

}  // namespace korvaled::bridges
