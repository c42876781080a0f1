/*
 * Checks the canvas lookups and the desktop id against registries built in memory and files
 * written to temporary folders. The first three cases share the registry from nested(), whose
 * repeated key, differently spelled hosts and deep folder each settle an expectation. The desktop
 * id cases prepare a folder, call desktop_id on it, and compare both the returned id and what the
 * file then holds.
 */
#include "korvale-desktop/workbench/census/census.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "korvale-desktop/workbench/basics/desktop_id.h"
#include "model/registry_file.h"
#include "store/versioned.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

using test_support::TempDir;

// The stored canvas defaults to "main", so two canvases given the same `storage` share a canvas
// key even though their ids differ.
VirtualCanvas canvas(std::string id, std::string name, std::string storage, std::string storage_canvas = "main",
                     std::optional<std::string> host = std::nullopt) {
  VirtualCanvas c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.project_root = "/p";
  c.storage_id = std::move(storage);
  c.storage_canvas_id = std::move(storage_canvas);
  c.remote_host = std::move(host);
  return c;
}

// A workspace with its own canvas "own", then a folder holding "inner" and
// a sub-folder three deep holding "deep", all on the same stored canvas as
// "own" except "deep".
WorkspaceGroupDocument nested() {
  VirtualWorkspace ws;
  ws.id = "w";
  ws.name = "W";
  // The host differs from the "box" of "deep" in user, case and port, so hosts_in_use has to
  // reduce both to one key.
  ws.canvases = {canvas("own", "Own", "s"), canvas("x", "X", "t", "main", "Dev@BOX:2222")};
  VirtualFolder f1, f2, f3;
  f1.id = "f1";
  // Has the key "s:main" like "own", but comes later in registry order, so its name is the one
  // found.
  f1.canvases = {canvas("inner", "Inner", "s")};
  f3.id = "f3";
  f3.canvases = {canvas("deep", "Deep", "d", "c2", "box")};
  f2.id = "f2";
  // Folders are held by value, so each is filled before it is copied into its parent: f3, then f2,
  // then f1. f2 has no canvases itself, which makes the walks pass through an empty level.
  f2.folders = {f3};
  f1.folders = {f2};
  ws.folders = {f1};
  WorkspaceGroupDocument doc;
  doc.virtual_workspaces = {ws};
  return doc;
}

TEST(RegistryCanvases, LaterCanvasesOfOneKeyWinAndLayersNameTheirCanvas) {
  TempDir dir;
  // The registry is a temporary that is gone after this statement; the view works on because it
  // holds copies.
  auto view = canvases_now(store::StateRoot{dir.path()}, nested());
  EXPECT_EQ(view->name("s:main"), "Inner");
  EXPECT_EQ(view->name("s:main@review@2"), "Inner");
  EXPECT_EQ(view->name("d:c2"), "Deep");
  EXPECT_EQ(view->name("nope:main"), std::nullopt);
  // A key that is no layer prefix names no canvas.
  EXPECT_EQ(view->name("s:main@"), std::nullopt);
  EXPECT_EQ(view->name("s:@review"), std::nullopt);
  // Four canvases but three keys: "s:main" twice, "t:main" and "d:c2".
  EXPECT_EQ(view->canvases().size(), 3u);
}

TEST(RegistryCanvases, DocumentsComeFromTheStoreOrALayersStateFolder) {
  TempDir dir;
  const store::StateRoot root{dir.path()};
  auto view = canvases_now(root, nested());
  EXPECT_EQ(view->document("d:c2"), std::nullopt);  // no file yet

  model::WorkspaceDocument doc;
  doc.workspace.name = "on disk";
  auto bytes = store::versioned::encode(doc);
  ASSERT_TRUE(bytes);
  test_support::write_file(*root.workspace_document("d", "c2"), *bytes);
  // The same view gave nothing for this key a moment ago; it finds the file now because nothing
  // was remembered from the first call.
  ASSERT_TRUE(view->document("d:c2"));
  EXPECT_EQ(view->document("d:c2")->workspace.name, "on disk");

  test_support::write_file(dir / "worktrees/d/c2/layer-state/a@b/canvas.json", *bytes);
  // Only the first at sign ends the canvas part, so the layer here is "a@b", the folder written
  // above.
  ASSERT_TRUE(view->document("d:c2@a@b"));
  EXPECT_EQ(view->document("d:c2@../../x"), std::nullopt);
  EXPECT_EQ(view->document("d:c2@nothing"), std::nullopt);
  // "@base" names the base layer, as in a peer address.
  ASSERT_TRUE(view->document("d:c2@base"));
  EXPECT_EQ(view->document("d:c2@base")->workspace.name, "on disk");
}

TEST(RegistryCanvases, HostsAndLookups) {
  const auto doc = nested();
  EXPECT_EQ(hosts_in_use(doc), (std::set<std::string>{"box"}));
  const auto& ws = doc.virtual_workspaces[0];
  ASSERT_TRUE(find_canvas(ws, "deep"));
  EXPECT_EQ(find_canvas(ws, "deep")->name, "Deep");
  EXPECT_EQ(find_canvas(ws, "own")->name, "Own");
  EXPECT_EQ(find_canvas(ws, "none"), nullptr);
  std::vector<std::string> order;
  for (const auto& c : registry_order(doc)) order.push_back(c.id);
  // "x" comes before "inner" because a workspace's own canvases all precede its folders.
  EXPECT_EQ(order, (std::vector<std::string>{"own", "x", "inner", "deep"}));
}

TEST(RegistryCanvases, TheProjectRootFallsBackFromHome) {
  EXPECT_EQ(default_project_root("/home/someone"), "/home/someone");
  EXPECT_EQ(default_project_root(""), "") << "HOME set but empty still counts";
  EXPECT_EQ(default_project_root(std::nullopt), std::filesystem::current_path().string());
}

TEST(DesktopId, AValidFileIsKeptAndAnythingElseReplaced) {
  struct Case {
    std::string text;
    bool kept;
  };
  // The lengths 64 and 65 stand on either side of the limit, and one trailing newline is accepted.
  const Case cases[] = {
      {"desktop-abc\n", true},        {"A-z09", true},           {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},  {"", false},               {"has_underscore", false},
      {"two words", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test_support::write_file(dir / "desktop-id", c.text);
    const std::string id = desktop_id(dir.path());
    if (c.kept) {
      // The id comes back without the file's newline, so it is put back before comparing.
      EXPECT_EQ(id + (c.text.ends_with("\n") ? "\n" : ""), c.text);
      // A kept file is left as it was, newline included.
      EXPECT_EQ(test_support::read_text(dir / "desktop-id"), c.text);
    } else {
      // Forty characters: the 8 of "desktop-" and 32 hex digits.
      EXPECT_TRUE(id.starts_with("desktop-") && id.size() == 40) << id;
      // The search starts at 8 because the prefix has letters that are not hex digits.
      EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 8), std::string::npos) << id;
      EXPECT_EQ(test_support::read_text(dir / "desktop-id"), id);
    }
  }
}

TEST(DesktopId, OneIdPerFolderKeptInItsFileAndAFreshOneWhereNothingCanBeKept) {
  TempDir a, b;
  const std::string first = desktop_id(a.path());
  EXPECT_EQ(desktop_id(a.path()), first);
  EXPECT_NE(desktop_id(b.path()), first);

  // A folder where nothing can be written: an id all the same, which only
  // its caller keeps (start-up, for the run).
  test_support::write_file(a / "file", "x");
  // The parent is a regular file, so no folder can be made below it, whatever rights the test runs
  // with.
  const auto unwritable = a / "file" / "state";
  const std::string lost = desktop_id(unwritable);
  EXPECT_TRUE(valid_desktop_id(lost) && lost.starts_with("desktop-")) << lost;
  // A second call gives another id, so the caller must hold on to the first if it needs a steady
  // one.
  EXPECT_NE(desktop_id(unwritable), lost);
}

}  // namespace
}  // namespace korvale_desktop::workbench
