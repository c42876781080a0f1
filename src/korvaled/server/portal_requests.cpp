#include "korvaled/server/portal_requests.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "host_wire/portal.h"
#include "portals/hub.h"

namespace korvaled::server {

namespace hw = host_wire;
namespace body = host_wire::body;

body::PortalFrameData empty_frame() { return body::PortalFrameData{hw::portal::Frame{}}; }

namespace {

using Taken = std::expected<std::optional<cdp::Frame>, portals::PortalError>;

Taken take_frame(portals::PortalHub& hub, const std::string& key, const hw::portal::FrameRequest& request,
                 std::uint8_t quality, std::uint32_t width) {
  if (request.open) return hub.open_and_frame(key, request.url, quality, width);
  return hub.frame(key, quality, width);
}

bool too_large(const Taken& taken) { return taken && *taken && (*taken)->jpeg_base64.size() > kFrameLimit; }

}  // namespace

hw::FrameBody portal_frame_answer(portals::PortalHub& hub, const hw::portal::FrameRequest& request, bool writable) {
  const std::string key = hw::portal::portal_key(request.portal);
  if (writable) hub.set_separate(key, request.separate_popups);
  const std::uint32_t width = std::clamp(request.max_width, kFrameMinWidth, kFrameMaxWidth);

  hw::portal::Frame answer;
  // Asked first: a page that closed itself is told as such, never opened
  // again for the picture.
  answer.closed = hub.closed_itself(key);
  Taken taken{std::nullopt};
  if (!answer.closed) {
    taken = take_frame(hub, key, request, kFrameQuality, width);
    if (too_large(taken)) taken = take_frame(hub, key, request, kFrameRetryQuality, width);
    if (!taken) return hw::error_response(hw::ErrorCode::Internal, taken.error().message);
  }
  if (*taken && !too_large(taken)) {
    cdp::Frame& picture = **taken;
    answer.jpeg_base64 = std::move(picture.jpeg_base64);
    answer.url = std::move(picture.url);
    answer.title = std::move(picture.title);
    answer.width = picture.width;
    answer.height = picture.height;
  }
  // A watching desktop takes nothing away from the one that drives.
  if (writable) {
    for (auto& popup : hub.take_popups(key)) {
      answer.popups.push_back(hw::portal::Popup{std::move(popup.target_id), std::move(popup.url)});
    }
  }
  portals::TabList tabs = hub.tabs(key);
  for (auto& [title, url] : tabs.tabs) answer.tabs.push_back(hw::portal::PortalTab{std::move(title), std::move(url)});
  answer.active_tab =
      tabs.active > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(tabs.active);
  return body::PortalFrameData{std::move(answer)};
}

hw::FrameBody portal_input_answer(portals::PortalHub& hub, const body::PortalInput& request) {
  // The user's own input: no agent cursor on the page.
  auto reply = hub.run_as(hw::portal::portal_key(request.portal), request.url, request.op, /*as_agent=*/false);
  if (!reply) return hw::error_response(hw::ErrorCode::Internal, reply.error().message);
  return body::PortalReplied{std::move(*reply)};
}

hw::FrameBody portal_close_answer(portals::PortalHub& hub, const hw::portal::PortalRef& portal) {
  (void)hub.close(hw::portal::portal_key(portal));
  return hw::ok_response();
}

hw::FrameBody portal_adopt_answer(portals::PortalHub& hub, const body::PortalAdopt& request) {
  auto adopted = hub.adopt(hw::portal::portal_key(request.portal), request.target);
  if (!adopted) return hw::error_response(hw::ErrorCode::NotFound, adopted.error().message);
  return hw::ok_response();
}

namespace {

// Starts a worker in one of the connection's places, or answers `when_full`
// at once when none is free.
template <typename Work>
Handled on_portal_worker(Connection& c, const hw::HostFrame& frame, hw::FrameBody when_full, Work work) {
  const std::shared_ptr<PortalWorkers> workers = c.portal_workers;
  if (!workers->try_enter()) return read_on(c.answer(frame.request_id, std::move(when_full)));
  auto started = spawn_for(c, "korvaled-portal",
                           [workers, hub = c.daemon->portals->hub(), out = c.out, epoch = c.epoch,
                            id = frame.request_id, work = std::move(work)]() mutable {
                             // The place is given back after the answer is queued, so that
                             // no more than the bound ever run, answer included.
                             (void)put(out, epoch, id, work(*hub));
                             workers->leave();
                           });
  if (!started) {
    workers->leave();
    return std::unexpected(Error::no_thread(std::move(started.error())));
  }
  return Next::Read;
}

hw::FrameBody busy() { return hw::error_response(hw::ErrorCode::Internal, std::string(kPortalBusy)); }

}  // namespace

Handled serve_portal_frame(Connection& c, const hw::HostFrame& frame, const body::PortalFrame& request) {
  // Read once, at hand-over: a change of access meanwhile does not reach it.
  const bool writable = c.writable->load();
  return on_portal_worker(c, frame, empty_frame(), [request = request.payload, writable](portals::PortalHub& hub) {
    return portal_frame_answer(hub, request, writable);
  });
}

Handled serve_portal_input(Connection& c, const hw::HostFrame& frame, const body::PortalInput& request) {
  return on_portal_worker(c, frame, busy(),
                          [request](portals::PortalHub& hub) { return portal_input_answer(hub, request); });
}

Handled serve_portal_close(Connection& c, const hw::HostFrame& frame, const body::PortalClose& request) {
  return on_portal_worker(c, frame, busy(), [portal = request.payload](portals::PortalHub& hub) {
    return portal_close_answer(hub, portal);
  });
}

Handled serve_portal_adopt(Connection& c, const hw::HostFrame& frame, const body::PortalAdopt& request) {
  return on_portal_worker(c, frame, busy(),
                          [request](portals::PortalHub& hub) { return portal_adopt_answer(hub, request); });
}

}  // namespace korvaled::server
