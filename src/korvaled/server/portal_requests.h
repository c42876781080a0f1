#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host_wire/body.h"
#include "korvaled/server/handler.h"
#include "korvaled/server/portal_workers.h"

namespace portals {
class PortalHub;
}

// The desktops' portal requests: frames of a portal's page, the user's
// input, closing a portal and adopting a popup. Page work takes seconds, so
// each request runs on a "korvaled-portal" worker of the connection and
// answers under its request id through the outbound channel; the
// connection reads on meanwhile. A connection has at most
// kPortalWorkersPerConnection of them at once: past that a frame request is
// answered with an empty frame at once and the others with kPortalBusy.
namespace korvaled::server {

inline constexpr std::string_view kPortalBusy = "the portal is busy; try again";

// Frames are JPEG at this quality, once more at the lower one when the
// picture's base64 text is larger than kFrameLimit, and dropped when it still is.
inline constexpr std::uint8_t kFrameQuality = 70;
inline constexpr std::uint8_t kFrameRetryQuality = 35;
inline constexpr std::size_t kFrameLimit = 786'432;
inline constexpr std::uint32_t kFrameMinWidth = 64;
inline constexpr std::uint32_t kFrameMaxWidth = 2'048;

// The answers, as a worker computes them. `writable`: whether the
// connection could write when the request was handed over; only such a
// connection chooses how popups open and takes the popups that appeared.
host_wire::FrameBody portal_frame_answer(portals::PortalHub& hub, const host_wire::portal::FrameRequest& request,
                                         bool writable);
host_wire::FrameBody portal_input_answer(portals::PortalHub& hub, const host_wire::body::PortalInput& request);
host_wire::FrameBody portal_close_answer(portals::PortalHub& hub, const host_wire::portal::PortalRef& portal);
host_wire::FrameBody portal_adopt_answer(portals::PortalHub& hub, const host_wire::body::PortalAdopt& request);

// The frame without a picture: no page, a busy page, a picture too large.
host_wire::body::PortalFrameData empty_frame();

// The dispatcher's handlers; the daemon has its portals.
Handled serve_portal_frame(Connection& c, const host_wire::HostFrame& frame, const host_wire::body::PortalFrame& request);
Handled serve_portal_input(Connection& c, const host_wire::HostFrame& frame, const host_wire::body::PortalInput& request);
Handled serve_portal_close(Connection& c, const host_wire::HostFrame& frame, const host_wire::body::PortalClose& request);
Handled serve_portal_adopt(Connection& c, const host_wire::HostFrame& frame, const host_wire::body::PortalAdopt& request);

}  // namespace korvaled::server
