#include "portals/error.h"

namespace portals {

PortalError PortalError::from(const cdp::CdpError& error) {
  switch (error.kind) {
    case cdp::CdpError::Kind::NoElement:
      return not_found(error.display());
    case cdp::CdpError::Kind::Refused:
      return invalid(error.display());
    default:
      return failed(error.display());
  }
}

}  // namespace portals
