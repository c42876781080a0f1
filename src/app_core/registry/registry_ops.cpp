/*
 * Edits the sidebar's registry in memory: its workspaces, their canvases and the machine addresses
 * on each canvas. Items are found by id, and a failed lookup or name check returns before anything
 * is changed. Workspaces are placed by their `order` number, canvases by their position in the
 * list. Renaming, moving and removing a canvas looks only at the workspace's own list, while the
 * calls about attached hosts also search its folders. Removing hands back what was taken out,
 * copied before the erase.
 */
#include "app_core/registry/registry_ops.h"

#include <algorithm>
#include <limits>

#include "app_core/names.h"
#include "model/ids.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace app_core::registry_ops {

namespace {

using model::registry::VirtualFolder;
using Error = RegistryOpError;

// The limit applies after trimming and counts characters, not bytes, so 64 letters with blanks
// around them pass. The returned copy is the trimmed name.
std::expected<std::string, Error> name_rule(std::string_view name) {
  const std::string_view trimmed = names::trim(name);
  if (trimmed.empty()) return std::unexpected(Error::EmptyName);
  if (names::char_count(trimmed) > names::kNameLimit) return std::unexpected(Error::NameTooLong);
  return std::string(trimmed);
}

// The pointer leads into the registry's vector and is good only until a workspace is added or
// erased.
VirtualWorkspace* find_workspace(WorkspaceGroupDocument& registry, std::string_view id) {
  for (VirtualWorkspace& workspace : registry.virtual_workspaces) {
    if (workspace.id == id) return &workspace;
  }
  return nullptr;
}

VirtualCanvas* find_direct(VirtualWorkspace& workspace, std::string_view id) {
  for (VirtualCanvas& canvas : workspace.canvases) {
    if (canvas.id == id) return &canvas;
  }
  return nullptr;
}

// A folder's own canvases are searched before its sub-folders, and each sub-folder to its full
// depth before the next sibling.
VirtualCanvas* find_in(std::vector<VirtualFolder>& folders, std::string_view id) {
  for (VirtualFolder& folder : folders) {
    for (VirtualCanvas& canvas : folder.canvases) {
      if (canvas.id == id) return &canvas;
    }
    if (VirtualCanvas* found = find_in(folder.folders, id)) return found;
  }
  return nullptr;
}

// A canvas anywhere in the workspace: its own first, then its folders,
// depth first.
std::expected<VirtualCanvas*, Error> find_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                 std::string_view canvas) {
  VirtualWorkspace* found = find_workspace(registry, workspace);
  if (found == nullptr) return std::unexpected(Error::Missing);
  if (VirtualCanvas* direct = find_direct(*found, canvas)) return direct;
  if (VirtualCanvas* nested = find_in(found->folders, canvas)) return nested;
  return std::unexpected(Error::Missing);
}

// The last component of a folder when it is an ordinary name: trailing
// separators and "." components make no difference; none for a root or "..".
std::string folder_name(std::string_view root) {
  std::string_view last;
  size_t at = 0;
  // Splits at "/" and keeps the last part that counts: "/home/u/./" gives "", "home", "u", "." and
  // "", so "u" stays. With no further slash the part runs to the end, and `at` then lands past the
  // size and ends the loop.
  while (at <= root.size()) {
    const size_t slash = std::min(root.find('/', at), root.size());
    const std::string_view part = root.substr(at, slash - at);
    if (!part.empty() && part != ".") last = part;
    at = slash + 1;
  }
  // ".." names no folder by itself, so it yields an empty name, just like a root.
  if (last == "..") return {};
  return text::lossy_utf8(last);
}

}  // namespace

std::expected<std::string, Error> create_workspace(WorkspaceGroupDocument& registry, std::string_view name,
                                                   std::string_view project_root) {
  // A blank name is replaced by the folder's, and either goes through name_rule. Adding "/"
  // without a name is therefore refused as EmptyName.
  const std::string fallback = names::trim(name).empty() ? folder_name(project_root) : std::string(name);
  auto checked = TRY(name_rule(fallback));

  VirtualWorkspace workspace;
  workspace.id = model::WorkspaceId::new_random().value;
  workspace.name = std::move(checked);
  // The new workspace goes after the highest order in use: 0 and 4 give 5. At the largest uint32_t
  // the number is repeated, because adding one would wrap to 0 and put the workspace first.
  if (!registry.virtual_workspaces.empty()) {
    uint32_t top = 0;
    for (const VirtualWorkspace& w : registry.virtual_workspaces) top = std::max(top, w.order);
    workspace.order = top == std::numeric_limits<uint32_t>::max() ? top : top + 1;
  }
  workspace.expanded = true;
  workspace.last_canvas_id = "main";
  VirtualCanvas canvas;
  canvas.id = "main";
  canvas.name = workspace.name;
  canvas.project_root = std::string(project_root);
  // These two ids name where the canvas is stored: the workspace's id with "main" here, the
  // canvas's own id in add_canvas.
  canvas.storage_id = workspace.id;
  canvas.storage_canvas_id = "main";
  workspace.canvases.push_back(std::move(canvas));
  // Copied first, as the workspace is moved from on the next line.
  std::string id = workspace.id;
  registry.virtual_workspaces.push_back(std::move(workspace));
  return id;
}

std::expected<void, Error> rename_workspace(WorkspaceGroupDocument& registry, std::string_view workspace,
                                            std::string_view name) {
  // The name is checked before the lookup, so a blank name for an unknown workspace reports
  // EmptyName.
  auto checked = TRY(name_rule(name));
  VirtualWorkspace* found = find_workspace(registry, workspace);
  if (found == nullptr) return std::unexpected(Error::Missing);
  found->name = std::move(checked);
  return {};
}

std::expected<void, Error> move_workspace(WorkspaceGroupDocument& registry, std::string_view workspace, size_t index) {
  // Pointers are sorted, not the workspaces themselves: these keep their places in the vector and
  // only their `order` changes. Equal orders fall back to the id, so the outcome does not depend
  // on the vector's sequence.
  std::vector<VirtualWorkspace*> order;
  for (VirtualWorkspace& w : registry.virtual_workspaces) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(), [](const VirtualWorkspace* a, const VirtualWorkspace* b) {
    return a->order != b->order ? a->order < b->order : a->id < b->id;
  });
  const auto found =
      std::find_if(order.begin(), order.end(), [&](const VirtualWorkspace* w) { return w->id == workspace; });
  if (found == order.end()) return std::unexpected(Error::Missing);
  // Taken out of the iterator before the erase makes that iterator invalid.
  VirtualWorkspace* moved = *found;
  order.erase(found);
  // The index counts places with the moved workspace already taken out: moving A of A, B, C to 1
  // gives B, A, C. Anything past the end means last.
  order.insert(order.begin() + static_cast<ptrdiff_t>(std::min(index, order.size())), moved);
  for (size_t i = 0; i < order.size(); ++i) {
    // All are renumbered from 0, which also removes gaps and ties left by earlier changes.
    order[i]->order = static_cast<uint32_t>(std::min<size_t>(i, std::numeric_limits<uint32_t>::max()));
  }
  return {};
}

std::expected<std::vector<VirtualCanvas>, Error> remove_workspace(WorkspaceGroupDocument& registry,
                                                                  std::string_view workspace) {
  auto& list = registry.virtual_workspaces;
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const VirtualWorkspace& w) { return w.id == workspace; });
  if (found == list.end()) return std::unexpected(Error::Missing);
  // These are copies, so they outlive the erase of their workspace.
  std::vector<VirtualCanvas> canvases = workspace_canvases(*found);
  list.erase(found);
  return canvases;
}

std::expected<std::string, Error> add_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                             std::string_view name, std::string_view project_root) {
  auto checked = TRY(name_rule(name));
  VirtualWorkspace* found = find_workspace(registry, workspace);
  if (found == nullptr) return std::unexpected(Error::Missing);
  VirtualCanvas canvas;
  // The id is chosen with the workspace as it stands, before the new canvas joins the list.
  canvas.id = model::registry::next_canvas_id(*found);
  canvas.name = std::move(checked);
  canvas.project_root = std::string(project_root);
  canvas.storage_id = found->id;
  canvas.storage_canvas_id = canvas.id;
  std::string id = canvas.id;
  found->canvases.push_back(std::move(canvas));
  return id;
}

std::expected<void, Error> rename_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                         std::string_view canvas, std::string_view name) {
  auto checked = TRY(name_rule(name));
  VirtualWorkspace* found = find_workspace(registry, workspace);
  // A canvas inside a folder is not found here and gives Missing.
  VirtualCanvas* entry = found != nullptr ? find_direct(*found, canvas) : nullptr;
  if (entry == nullptr) return std::unexpected(Error::Missing);
  entry->name = std::move(checked);
  return {};
}

std::expected<void, Error> move_canvas(WorkspaceGroupDocument& registry, std::string_view from_workspace,
                                       std::string_view to_workspace, std::string_view canvas, size_t index) {
  // Compared before any lookup, so two different ids give OtherWorkspace even when neither exists.
  if (from_workspace != to_workspace) return std::unexpected(Error::OtherWorkspace);
  VirtualWorkspace* found = find_workspace(registry, from_workspace);
  if (found == nullptr) return std::unexpected(Error::Missing);
  auto& list = found->canvases;
  const auto at = std::find_if(list.begin(), list.end(), [&](const VirtualCanvas& c) { return c.id == canvas; });
  if (at == list.end()) return std::unexpected(Error::Missing);
  // Moved out before its slot is erased; the index then counts places in the shortened list, as in
  // move_workspace.
  VirtualCanvas moved = std::move(*at);
  list.erase(at);
  list.insert(list.begin() + static_cast<ptrdiff_t>(std::min(index, list.size())), std::move(moved));
  return {};
}

std::expected<StoredCanvas, Error> remove_canvas(WorkspaceGroupDocument& registry, std::string_view workspace,
                                                 std::string_view canvas) {
  VirtualWorkspace* found = find_workspace(registry, workspace);
  if (found == nullptr) return std::unexpected(Error::Missing);
  auto& list = found->canvases;
  const auto at = std::find_if(list.begin(), list.end(), [&](const VirtualCanvas& c) { return c.id == canvas; });
  if (at == list.end()) return std::unexpected(Error::Missing);
  // Both the storage ids and the canvas id are copied now, because `at` is invalid after the
  // erase.
  StoredCanvas stored{at->storage_id, at->storage_canvas_id};
  const std::string removed = at->id;
  list.erase(at);
  // last_canvas_id must not keep pointing at the removed canvas: it goes to the first one left in
  // the list, or to none when the list is empty.
  if (found->last_canvas_id == removed) {
    found->last_canvas_id = list.empty() ? std::nullopt : std::optional<std::string>(list.front().id);
  }
  return stored;
}

std::expected<void, Error> attach_host(WorkspaceGroupDocument& registry, std::string_view workspace,
                                       std::string_view canvas, std::string_view address) {
  auto found = TRY(find_canvas(registry, workspace, canvas));
  VirtualCanvas& entry = *found;
  if (entry.remote_host) return std::unexpected(Error::RemoteCanvasMachines);
  // Attaching the same address again succeeds and changes nothing. The text is compared exactly,
  // so a different spelling is a second entry.
  if (std::find(entry.attached_hosts.begin(), entry.attached_hosts.end(), address) == entry.attached_hosts.end()) {
    entry.attached_hosts.emplace_back(address);
  }
  return {};
}

std::expected<void, Error> detach_host(WorkspaceGroupDocument& registry, std::string_view workspace,
                                       std::string_view canvas, std::string_view address, std::string_view relay_entry,
                                       bool keep_attached) {
  auto found = TRY(find_canvas(registry, workspace, canvas));
  VirtualCanvas& entry = *found;
  // keep_attached spares only the attached address; the relay_off entry goes in either case. A
  // value that is not in its list is no error.
  if (!keep_attached) std::erase(entry.attached_hosts, address);
  std::erase(entry.relay_off, relay_entry);
  return {};
}

std::expected<bool, Error> reconcile_attached(WorkspaceGroupDocument& registry, std::string_view workspace,
                                              std::string_view canvas, std::span<const std::string> addresses) {
  auto found = TRY(find_canvas(registry, workspace, canvas));
  VirtualCanvas& entry = *found;
  // Repeats are dropped and the first place is kept: b, a, b gives b, a. For a remote canvas the
  // list stays empty, so any addresses stored on it are cleared.
  std::vector<std::string> wanted;
  if (!entry.remote_host) {
    for (const std::string& address : addresses) {
      if (std::find(wanted.begin(), wanted.end(), address) == wanted.end()) wanted.push_back(address);
    }
  }
  // The comparison includes the order, so the same addresses in another sequence count as a
  // change.
  if (wanted == entry.attached_hosts) return false;
  entry.attached_hosts = std::move(wanted);
  return true;
}

bool remember_shown(WorkspaceGroupDocument& registry, std::string_view workspace, std::string_view canvas) {
  auto w = std::ranges::find(registry.virtual_workspaces, workspace, &VirtualWorkspace::id);
  if (w == registry.virtual_workspaces.end()) return false;
  bool changed = false;
  // Both fields are compared before they are written, so showing the same canvas again returns
  // false. An unknown workspace changes nothing.
  if (w->last_canvas_id != canvas) {
    w->last_canvas_id = std::string(canvas);
    changed = true;
  }
  if (registry.last_workspace_id != workspace) {
    registry.last_workspace_id = std::string(workspace);
    changed = true;
  }
  return changed;
}

std::vector<VirtualCanvas> workspace_canvases(const VirtualWorkspace& workspace) {
  std::vector<VirtualCanvas> out;
  // Copies rather than pointers, since remove_workspace erases the workspace right after this
  // call.
  for (const VirtualCanvas* canvas : model::registry::all_canvases(workspace)) out.push_back(*canvas);
  return out;
}

std::string machine(std::string_view address) {
  // Everything up to the last "@" is the user part, so "a@b@Box" leaves "Box", in the end "box".
  if (const size_t at = address.rfind('@'); at != std::string_view::npos) address = address.substr(at + 1);
  return names::ascii_lower(split_port(address).first);
}

std::vector<std::string> remote_hosts(const WorkspaceGroupDocument& registry) {
  std::vector<const VirtualWorkspace*> order;
  for (const VirtualWorkspace& w : registry.virtual_workspaces) order.push_back(&w);
  // The stable sort keeps workspaces of equal order in registry sequence, so the resulting list is
  // the same on every call.
  std::stable_sort(order.begin(), order.end(),
                   [](const VirtualWorkspace* a, const VirtualWorkspace* b) { return a->order < b->order; });
  std::vector<std::string> out;
  // Duplicates are judged by the bare machine name: "a@Box" and "b@box" add "box" once, at the
  // place it was first met.
  const auto add = [&](std::string_view address) {
    std::string host = machine(address);
    if (std::find(out.begin(), out.end(), host) == out.end()) out.push_back(std::move(host));
  };
  for (const VirtualWorkspace* workspace : order) {
    for (const VirtualCanvas* canvas : model::registry::all_canvases(*workspace)) {
      if (canvas->remote_host) add(*canvas->remote_host);
      for (const std::string& address : canvas->attached_hosts) add(address);
    }
  }
  return out;
}

std::expected<std::string, Error> create_remote_workspace(WorkspaceGroupDocument& registry, const RemoteSpec& details) {
  std::string_view path = details.path;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const size_t cut = path.find_last_of("/\\");
  std::string_view folder = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // "/" leaves nothing after the trim and "~" is no useful name, so both become "project".
  if (folder.empty() || folder == "~") folder = "project";

  std::string_view host = details.host;
  while (host.starts_with("wsl:")) host.remove_prefix(4);
  std::string machine_label(host);
  // The port goes into the name only when one was given: /srv/app on box gives "app on box", with
  // port 2222 "app on box:2222".
  if (details.port) machine_label += ":" + std::to_string(*details.port);

  const std::string name = std::string(folder) + " on " + machine_label;
  // The made-up name is cut to the limit beforehand, so a long folder or host does not end in
  // NameTooLong. The path is passed on uncut.
  auto id = create_workspace(registry, names::first_chars(name, names::kNameLimit), details.path);
  if (!id) return id;
  // create_workspace has just appended the workspace with its one canvas, so back() and front()
  // are the new ones. The canvas becomes remote only after that succeeded.
  registry.virtual_workspaces.back().canvases.front().remote_host = details.address();
  return id;
}

}  // namespace app_core::registry_ops
