#include "korvale-desktop/canvas/open.h"

#include <cmath>

#include <fmt/format.h>

#include "app_core/registry/hosts.h"
#include "app_core/remote_sync/remote_sync.h"
#include "diag/logging.h"

namespace korvale_desktop::canvas {
namespace {

constexpr std::string_view kLog = "canvas";

std::string could_not_open(const model::registry::VirtualCanvas& entry, std::string_view why) {
  return fmt::format("Could not open {}: {}", entry.name, why);
}

}  // namespace

std::string bridge_key(const model::registry::VirtualCanvas& entry) {
  return fmt::format("{}:{}", entry.storage_id, entry.storage_canvas_id);
}

model::WorkspaceDocument fresh_document(const model::registry::VirtualCanvas& entry, std::string_view workspace_name) {
  std::optional<model::workspace::RemoteBinding> remote;
  if (entry.remote_host) {
    remote = model::workspace::RemoteBinding::for_address(*entry.remote_host, entry.storage_id, entry.project_root);
  }
  return model::WorkspaceDocument::make(
      model::workspace::WorkspaceIdentity{entry.storage_id, std::string(workspace_name), entry.project_root},
      std::move(remote));
}

std::expected<OpenedDocument, std::string> load_canvas(const store::StateRoot& root,
                                                       const model::registry::VirtualCanvas& entry,
                                                       std::string_view workspace_name) {
  // Ids that are not plain never name a file, inside the folder or not.
  auto path = model::registry::document_path(root, entry);
  if (!path) return std::unexpected(could_not_open(entry, path.error().text()));

  OpenedDocument opened{fresh_document(entry, workspace_name), *path, false};
  auto loaded = model::workspace::load(*path);
  if (!loaded) {
    const std::string why = loaded.error().text();
    // An unreadable file was moved aside, unchanged: the canvas starts
    // afresh. Anything else stays where it is, shown and logged alike.
    if (loaded.error().kind != store::StoreError::Kind::Quarantined) {
      diag::warn(kLog, "canvas document unreadable; not opened", {{"path", *path}, {"error", why}});
      return std::unexpected(could_not_open(entry, why));
    }
    diag::warn(kLog, "canvas document unreadable; opened afresh", {{"path", *path}, {"error", why}});
  } else if (*loaded) {
    opened.document = std::move((*loaded)->document);
    opened.read_only = (*loaded)->newer;
  }

  // Remote canvases come with the remote machines; nothing of one is shown
  // as if it were kept here. A canvas kept by this computer's own service
  // is the one kind this build keeps in step with its host's copy.
  const bool kept_here = (!entry.remote_host || app_core::remote_sync::kept_by_this_computer(*entry.remote_host)) &&
                         (!opened.document.remote_binding ||
                          app_core::remote_sync::kept_by_this_computer(*opened.document.remote_binding));
  if ((opened.document.remote_binding || entry.remote_host) && !kept_here) {
    return std::unexpected(could_not_open(entry, "canvases kept on another machine are not available in this build"));
  }
  app_core::hosts::clear_stray_hosts(opened.document);
  return opened;
}

app_core::canvas::Camera opening_camera(const model::StoredViewport& viewport) {
  app_core::canvas::Camera camera;
  if (std::isfinite(viewport.origin_x) && std::isfinite(viewport.origin_y)) {
    camera.x = viewport.origin_x;
    camera.y = viewport.origin_y;
  }
  camera.zoom = app_core::canvas::camera::clamp_zoom(viewport.zoom);
  return camera;
}

}  // namespace korvale_desktop::canvas
