#include "bridge_wire/portal_op.h"

namespace bridge_wire::portal {

std::string_view PortalOp::name() const { return wire::UnionShape<PortalOp>::tags[value.index()]; }

bool PortalOp::supported_on_browser() const { return value.index() < kFirstDeviceOp; }

}  // namespace bridge_wire::portal
