// The sidebar registry's edits.
#include "app_core/registry/registry_ops.h"

#include <gtest/gtest.h>

namespace app_core::registry_ops {
namespace {

using model::registry::VirtualFolder;

// The count n is in pieces, not bytes: repeated("é", 64) is 64 characters but 128 bytes in UTF-8,
// so the name limit can be told apart from a byte limit.
std::string repeated(const char* piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Fills in a canvas without going through add_canvas, so that a test can pick the id and put the
// canvas inside a folder. The id is moved only in its last use, after the two copies.
VirtualCanvas entry(std::string id) {
  VirtualCanvas canvas;
  canvas.id = id;
  canvas.name = id;
  canvas.storage_id = "w";
  canvas.storage_canvas_id = std::move(id);
  return canvas;
}

TEST(RegistryOps, WorkspaceNamesFallBackToTheFolder) {
  WorkspaceGroupDocument registry;
  auto app = create_workspace(registry, "  ", "/srv/app/");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->size(), 36u);
  // A later create_workspace may grow the vector and leave this reference dangling, so all the
  // checks of made come before the next call.
  const VirtualWorkspace& made = registry.virtual_workspaces.at(0);
  EXPECT_EQ(made.name, "app");
  EXPECT_EQ(made.order, 0u);
  EXPECT_TRUE(made.expanded);
  EXPECT_EQ(made.last_canvas_id, "main");
  ASSERT_EQ(made.canvases.size(), 1u);
  EXPECT_EQ(made.canvases[0].storage_id, *app);
  EXPECT_EQ(made.canvases[0].project_root, "/srv/app/");
  // The first canvas has the fixed id "main" but shows the workspace's name, so lookups must go by
  // id.
  EXPECT_EQ(made.canvases[0].name, "app");

  // Neither "/" nor a path ending in ".." has a last component that can serve as a name, so a
  // blank name is refused as empty.
  EXPECT_EQ(create_workspace(registry, "", "/").error(), RegistryOpError::EmptyName);
  EXPECT_EQ(create_workspace(registry, "", "/srv/..").error(), RegistryOpError::EmptyName);
  // The limit holds for the fallback name too: a folder of 70 characters is refused, not cut to
  // 64.
  EXPECT_EQ(create_workspace(registry, "", "/srv/" + std::string(70, 'a')).error(), RegistryOpError::NameTooLong);
  EXPECT_TRUE(create_workspace(registry, repeated("é", 64), "/x"));
  EXPECT_EQ(create_workspace(registry, repeated("é", 65), "/x").error(), RegistryOpError::NameTooLong);
  // Only "app" and the name of 64 characters were added; the four refusals left no entry behind.
  EXPECT_EQ(registry.virtual_workspaces.size(), 2u);

  // With orders 3 and 7 a new workspace gets 7 + 1 = 8. Using the count, 2, would sort it before
  // the existing ones.
  registry.virtual_workspaces[0].order = 3;
  registry.virtual_workspaces[1].order = 7;
  ASSERT_TRUE(create_workspace(registry, " Web ", "/web"));
  EXPECT_EQ(registry.virtual_workspaces.back().order, 8u);
  EXPECT_EQ(registry.virtual_workspaces.back().name, "Web");
}

TEST(RegistryOps, RenameAndMoveWorkspaces) {
  WorkspaceGroupDocument registry;
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(create_workspace(registry, name, "/x"));
  // A copy, because remove_workspace below takes away the entry that this id is read from.
  const std::string a = registry.virtual_workspaces[0].id;
  EXPECT_EQ(rename_workspace(registry, "nope", "x").error(), RegistryOpError::Missing);
  EXPECT_EQ(rename_workspace(registry, a, " ").error(), RegistryOpError::EmptyName);
  ASSERT_TRUE(rename_workspace(registry, a, " A "));
  EXPECT_EQ(registry.virtual_workspaces[0].name, "A");

  // Moving rewrites the order fields and leaves the vector as it is: index 1000 means last, so a
  // stays element 0 with order 2 while b and c become 0 and 1.
  ASSERT_TRUE(move_workspace(registry, a, 1000));
  EXPECT_EQ(registry.virtual_workspaces[0].order, 2u);
  EXPECT_EQ(registry.virtual_workspaces[1].order, 0u);
  EXPECT_EQ(registry.virtual_workspaces[2].order, 1u);
  EXPECT_EQ(move_workspace(registry, "nope", 0).error(), RegistryOpError::Missing);

  auto removed = remove_workspace(registry, a);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_EQ(registry.virtual_workspaces.size(), 2u);
  EXPECT_EQ(registry.virtual_workspaces[0].order, 0u);  // gaps stay
}

TEST(RegistryOps, CanvasIdsAreUniqueAcrossFolders) {
  WorkspaceGroupDocument registry;
  const std::string w = *create_workspace(registry, "W", "/x");
  VirtualWorkspace& workspace = registry.virtual_workspaces[0];
  workspace.canvases.push_back(entry("canvas-3"));
  // The id avoids those present, whatever name is given: canvas-3 is taken, so "Next" becomes
  // canvas-4.
  EXPECT_EQ(add_canvas(registry, w, "Next", "/x").value(), "canvas-4");

  // A canvas inside a folder holds canvas-5: a direct-only check would hand
  // it out again, and two entries would name one stored document.
  VirtualFolder folder;
  folder.id = "f";
  folder.canvases.push_back(entry("canvas-5"));
  registry.virtual_workspaces[0].folders.push_back(folder);
  EXPECT_EQ(add_canvas(registry, w, "More", "/x").value(), "canvas-6");
  const VirtualCanvas& added = registry.virtual_workspaces[0].canvases.back();
  // The workspace id and the canvas's own id together name the stored document, which is why a
  // repeated canvas id would make two entries share one.
  EXPECT_EQ(added.storage_id, w);
  EXPECT_EQ(added.storage_canvas_id, "canvas-6");
  EXPECT_EQ(add_canvas(registry, "nope", "x", "/x").error(), RegistryOpError::Missing);
  EXPECT_EQ(add_canvas(registry, w, "", "/x").error(), RegistryOpError::EmptyName);
}

TEST(RegistryOps, MovingRenamingAndRemovingCanvases) {
  WorkspaceGroupDocument registry;
  const std::string w = *create_workspace(registry, "W", "/x");
  const std::string b = *add_canvas(registry, w, "B", "/x");
  const std::string c = *add_canvas(registry, w, "C", "/x");
  // Both the target workspace and the canvas are unknown here, yet the answer is OtherWorkspace:
  // differing workspaces are refused before a missing canvas is reported.
  EXPECT_EQ(move_canvas(registry, w, "other", "no-such", 0).error(), RegistryOpError::OtherWorkspace);
  EXPECT_EQ(move_canvas(registry, w, w, "no-such", 0).error(), RegistryOpError::Missing);
  ASSERT_TRUE(move_canvas(registry, w, w, "main", 99));
  // Canvases have their sidebar order from their place in the vector, unlike workspaces with their
  // order field, so reading the ids in sequence shows the effect of a move.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& canvas : registry.virtual_workspaces[0].canvases) out.push_back(canvas.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{b, c, "main"}));
  ASSERT_TRUE(rename_canvas(registry, w, c, " Cee "));
  EXPECT_EQ(registry.virtual_workspaces[0].canvases[1].name, "Cee");

  auto removed = remove_canvas(registry, w, "main");
  ASSERT_TRUE(removed);
  // The result names the document of the removed canvas, which the caller could no longer look up
  // in the registry.
  EXPECT_EQ(*removed, (StoredCanvas{w, "main"}));
  // Creation had recorded "main" as the last canvas. Its removal passes that on to the first one
  // left, here b, so the field does not name a canvas that is gone.
  EXPECT_EQ(registry.virtual_workspaces[0].last_canvas_id, b);
  ASSERT_TRUE(remove_canvas(registry, w, b));
  ASSERT_TRUE(remove_canvas(registry, w, c));
  EXPECT_EQ(registry.virtual_workspaces[0].last_canvas_id, std::nullopt);
  EXPECT_EQ(remove_canvas(registry, w, c).error(), RegistryOpError::Missing);
}

TEST(RegistryOps, AttachedMachines) {
  WorkspaceGroupDocument registry;
  const std::string w = *create_workspace(registry, "W", "/x");
  VirtualFolder folder;
  folder.id = "f";
  folder.canvases.push_back(entry("deep"));
  registry.virtual_workspaces[0].folders.push_back(folder);
  // This reference stays valid because nothing below adds or removes a workspace, folder or
  // canvas; the calls change only fields of existing canvases.
  VirtualCanvas& deep = registry.virtual_workspaces[0].folders[0].canvases[0];

  // Attaching an address twice succeeds and keeps one entry. The canvas is found by id although it
  // lies in a folder.
  ASSERT_TRUE(attach_host(registry, w, "deep", "dev@box"));
  ASSERT_TRUE(attach_host(registry, w, "deep", "dev@box"));
  ASSERT_TRUE(attach_host(registry, w, "main", "BOX:2222"));
  EXPECT_EQ(deep.attached_hosts, (std::vector<std::string>{"dev@box"}));
  EXPECT_EQ(attach_host(registry, w, "gone", "x").error(), RegistryOpError::Missing);

  deep.relay_off = {"box", "lab"};
  // With keep_attached set, only the relay entry goes: relay_off shrinks from box and lab to lab,
  // and the address stays attached.
  ASSERT_TRUE(detach_host(registry, w, "deep", "dev@box", "box", /*keep_attached=*/true));
  EXPECT_EQ(deep.attached_hosts.size(), 1u);
  EXPECT_EQ(deep.relay_off, (std::vector<std::string>{"lab"}));
  // A relay entry that is not in the list is no error, and without keep_attached the address
  // itself is removed.
  ASSERT_TRUE(detach_host(registry, w, "deep", "dev@box", "nothing", false));
  EXPECT_TRUE(deep.attached_hosts.empty());

  const std::vector<std::string> wanted = {"a", "b", "a"};
  EXPECT_TRUE(reconcile_attached(registry, w, "deep", wanted).value());
  EXPECT_EQ(deep.attached_hosts, (std::vector<std::string>{"a", "b"}));
  // The comparison must use the list without its duplicate: a, b, a is stored as a, b, and
  // comparing the raw list would report a change on every call.
  EXPECT_FALSE(reconcile_attached(registry, w, "deep", wanted).value());

  deep.remote_host = "me@far";
  EXPECT_EQ(attach_host(registry, w, "deep", "new").error(), RegistryOpError::RemoteCanvasMachines);
  // A canvas that has become remote loses its attached machines whatever addresses are passed: the
  // first call clears a and b, the second finds nothing to change.
  EXPECT_TRUE(reconcile_attached(registry, w, "deep", wanted).value());
  EXPECT_TRUE(deep.attached_hosts.empty());
  EXPECT_FALSE(reconcile_attached(registry, w, "deep", wanted).value());

  // Every computer once, in order of first use.
  deep.attached_hosts = {"dev@box"};
  // "main" comes first with BOX:2222, giving box; then deep adds far from me@far, and its dev@box
  // is the same computer again. User, port and letter case do not make a new one.
  EXPECT_EQ(remote_hosts(registry), (std::vector<std::string>{"box", "far"}));
  EXPECT_EQ(machine("Dev@BOX:2222"), "box");
  // The colon after wsl belongs to the machine and starts no port, so the whole text is kept and
  // lower-cased.
  EXPECT_EQ(machine("wsl:Ubuntu"), "wsl:ubuntu");
  const std::vector<VirtualCanvas> all = workspace_canvases(registry.virtual_workspaces[0]);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].id, "deep");
}

TEST(RegistryOps, RemoteWorkspacesAreNamedForFolderAndMachine) {
  WorkspaceGroupDocument registry;
  // The rows cover how a name is built: the port is kept, "~" and "/" have no folder name and give
  // "project", a backslash separates folders too, and "wsl:" is dropped. A name that is too long
  // is cut to 64 characters, which here loses " on box", whereas create_workspace refuses one.
  const struct {
    RemoteSpec details;
    std::string name;
  } cases[] = {
      {{"box", "/srv/app", std::nullopt, 2222}, "app on box:2222"},
      {{"box", "~", std::nullopt, std::nullopt}, "project on box"},
      {{"box", "/", std::nullopt, std::nullopt}, "project on box"},
      {{"wsl:Ubuntu", "C:\\work\\site\\", std::nullopt, std::nullopt}, "site on Ubuntu"},
      {{"box", "/" + std::string(70, 'f'), std::nullopt, std::nullopt}, std::string(64, 'f')},
  };
  for (const auto& c : cases) {
    auto id = create_remote_workspace(registry, c.details);
    ASSERT_TRUE(id);
    // Taken afresh in each round, since the creation just before it may have moved the vector's
    // elements.
    const VirtualWorkspace& made = registry.virtual_workspaces.back();
    EXPECT_EQ(made.name, c.name);
    EXPECT_EQ(made.canvases[0].remote_host, c.details.address());
    // The path is stored as written, trailing backslash included; only the name is derived from
    // its last component.
    EXPECT_EQ(made.canvases[0].project_root, c.details.path);
  }
}

}  // namespace
}  // namespace app_core::registry_ops
