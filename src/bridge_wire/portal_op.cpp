/*
 * Answers what a PortalOp is called and where it runs from its variant index alone.
 */
#include "bridge_wire/portal_op.h"

#include "bridge_wire/tagged_union.h"

namespace bridge_wire::portal {

std::string_view PortalOp::name() const { return kTags<PortalOp>[value.index()]; }

bool PortalOp::supported_on_browser() const { return value.index() < kFirstDeviceOp; }

}  // namespace bridge_wire::portal
