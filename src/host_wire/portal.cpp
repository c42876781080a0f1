/*
 * Node 7 yields the layer's prefix followed by ":7", in decimal.
 */
#include "host_wire/portal.h"

namespace host_wire::portal {

std::string portal_key(const PortalRef& ref) {
  return bridge::layer_prefix(ref.layer) + ":" + std::to_string(ref.node);
}

}  // namespace host_wire::portal
