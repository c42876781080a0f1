/*
 * Sorts browser client errors into the portal's three error kinds, keeping their display text as
 * the message.
 */
#include "portals/error.h"

namespace portals {

PortalError PortalError::from(const cdp::CdpError& error) {
  switch (error.kind) {
    case cdp::CdpError::Kind::NoElement:
      return not_found(error.display());
    case cdp::CdpError::Kind::Refused:
      return invalid(error.display());
    case cdp::CdpError::Kind::Connection: {
      PortalError lost = failed(error.display());
      lost.connection_lost = true;
      return lost;
    }
    // Kinds without a case land here, with connection_lost left false.
    default:
      return failed(error.display());
  }
}

}  // namespace portals
