#include "korvale-desktop/canvas/open.h"

#include <cmath>

#include <fmt/format.h>

#include "app_core/registry/hosts.h"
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

  // A canvas kept on another machine is the one its entry names: a document
  // file that names another machine (or none) gets the entry's binding, so
  // that its hub and its host copy are those of the machine in the sidebar.
  if (entry.remote_host) {
    auto named = model::workspace::RemoteBinding::for_address(*entry.remote_host, entry.storage_id, entry.project_root);
    if (!opened.document.remote_binding || opened.document.remote_binding->ssh != named.ssh) {
      if (opened.document.remote_binding) {
        diag::warn(kLog, "canvas document names another machine than its entry; the entry's kept",
                   {{"path", *path}, {"machine", *entry.remote_host}});
      }
      opened.document.remote_binding = std::move(named);
    }
  } else if (opened.document.remote_binding) {
    return std::unexpected(could_not_open(entry, "its document names a machine its sidebar entry does not"));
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
