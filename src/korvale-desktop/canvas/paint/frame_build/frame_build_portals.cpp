// The portal part of a portal node's frame: the latest picture of its page,
// the band's address and tabs, and what the page well says meanwhile.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"

namespace korvale_desktop::canvas::paint {

node_views::PortalFrame portal_part(const model::StoredNode& node, const std::optional<machines::portal_frames::Shot>& shot,
                                    const PortalService& service, bool entered) {
  node_views::PortalFrame f;
  const std::string stored = node.portal_url.value_or("");
  if (shot) {
    f.url = shot->url;
    f.title = shot->title;
    f.image = shot->image;
    f.page_width = shot->width;
    f.page_height = shot->height;
    f.tabs = shot->tabs;
    f.active_tab = shot->active_tab;
  }
  // A portal that was never given a page shows the blank page's picture as
  // the empty well it is.
  if (stored.empty() && (f.url.empty() || f.url == "about:blank")) f.image.reset();
  f.placeholder = stored;
  f.entered = entered;
  if (f.image) return f;
  switch (service.state) {
    case PortalService::State::Starting:
      f.message = "Starting the portal service…";
      break;
    case PortalService::State::Failed:
      f.message = service.failure;
      break;
    case PortalService::State::Connected:
      if (shot && shot->error) {
        f.message = *shot->error;
      } else if (!stored.empty()) {
        f.message = fmt::format("Opening {}…", stored);
      } else {
        f.message = "No page yet. Double-click the address bar above to open one, or let an agent wired here open it.";
      }
      break;
  }
  return f;
}

uint32_t portal_capture_width(float zoom, float node_width) {
  return static_cast<uint32_t>(std::clamp(zoom * node_width, 240.0f, 1600.0f));
}

bool portal_wanted(const gui::Bounds& s, const gui::Bounds& area, float zoom) {
  if (zoom < 0.3f) return false;
  return s.origin.x <= area.origin.x + area.size.width && s.origin.y <= area.origin.y + area.size.height &&
         s.origin.x + s.size.width >= area.origin.x && s.origin.y + s.size.height >= area.origin.y;
}

}  // namespace korvale_desktop::canvas::paint
