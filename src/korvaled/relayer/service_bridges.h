#pragma once

#include <memory>

#include "korvaled/relayer/layer_bridges.h"

namespace korvaled::bridges {
class ServicePorts;
}

namespace korvaled::relayer {

// The relayer's view of the service's own bridges.
std::shared_ptr<LayerBridges> service_bridges(std::shared_ptr<bridges::ServicePorts> ports);

}  // namespace korvaled::relayer
