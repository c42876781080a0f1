#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/registry/registry_error.h"
#include "app_core/registry/remote_address.h"
#include "model/registry.h"

// The sidebar's edits of the registry: workspaces and their canvases, and
// the machines attached to a canvas. Each changes only the registry it is
// given (its virtual workspaces), never saves (the main window saves the
// whole registry after a success) and refuses with a RegistryOpError,
// leaving the registry as it was. Names are trimmed and hold 1 to 64
// characters.
//
//   auto id = registry_ops::create_workspace(registry, "", "/home/me/app");  // named "app"
//   auto canvas = registry_ops::add_canvas(registry, *id, "Review", "/home/me/app");
namespace app_core::registry_ops {

using model::registry::VirtualCanvas;
using model::registry::VirtualWorkspace;
using model::registry::WorkspaceGroupDocument;

// A new workspace with one canvas "main"; a blank name takes the project
// folder's last component. Its id.
std::expected<std::string, RegistryOpError> create_workspace(WorkspaceGroupDocument& registry, std::string_view name,
                                                             std::string_view project_root);
std::expected<void, RegistryOpError> rename_workspace(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                      std::string_view name);
// Moves the workspace to that place in the sidebar order (past the end:
// last) and renumbers every workspace's order 0, 1, 2, ...
std::expected<void, RegistryOpError> move_workspace(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                    size_t index);
// Its canvases (folders included), for cleaning up their documents.
std::expected<std::vector<VirtualCanvas>, RegistryOpError> remove_workspace(WorkspaceGroupDocument& registry,
                                                                            std::string_view workspace);

// A new canvas of the workspace. Its id is unique among all the
// workspace's canvases, those in folders included, so two entries never
// name one stored document.
std::expected<std::string, RegistryOpError> add_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                       std::string_view name, std::string_view project_root);
std::expected<void, RegistryOpError> rename_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                   std::string_view canvas, std::string_view name);
std::expected<void, RegistryOpError> move_canvas(WorkspaceGroupDocument& registry, std::string_view from_workspace,
                                                 std::string_view to_workspace, std::string_view canvas, size_t index);

struct StoredCanvas {
  std::string storage_id;
  std::string storage_canvas_id;
  friend bool operator==(const StoredCanvas&, const StoredCanvas&) = default;
};
std::expected<StoredCanvas, RegistryOpError> remove_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                           std::string_view canvas);

std::expected<void, RegistryOpError> attach_host(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                 std::string_view canvas, std::string_view address);
std::expected<void, RegistryOpError> detach_host(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                 std::string_view canvas, std::string_view address,
                                                 std::string_view relay_entry, bool keep_attached);
// Makes the canvas's attached machines those of its document (none for a
// remote canvas); whether the list changed.
std::expected<bool, RegistryOpError> reconcile_attached(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                        std::string_view canvas,
                                                        std::span<const std::string> addresses);

// Records the canvas just shown as its workspace's last and the workspace
// as the registry's last, so that the next start shows it again; whether
// that changed the registry (the caller saves it then). An unknown
// workspace changes nothing.
bool remember_shown(WorkspaceGroupDocument& registry, std::string_view workspace, std::string_view canvas);

// The workspace's canvases in sidebar order: its own, then each folder's,
// depth first.
std::vector<VirtualCanvas> workspace_canvases(const VirtualWorkspace& workspace);
// Every computer the sidebar's canvases use, once each, in order of first
// use.
std::vector<std::string> remote_hosts(const WorkspaceGroupDocument& registry);
// The host of an address, lower-cased: "Dev@BOX:2222" gives "box".
std::string machine(std::string_view address);

// A workspace for a remote project, "{folder} on {machine}", whose canvas
// "main" lives on that machine.
std::expected<std::string, RegistryOpError> create_remote_workspace(WorkspaceGroupDocument& registry,
                                                                    const RemoteSpec& details);

}  // namespace app_core::registry_ops
