// Which documents start their terminals again after a new terminal service:
// each layer of a canvas kept here that lost terminals, once, but the one on
// show; canvases of other machines and peers of no canvas are left alone.
#include "korvale-desktop/workbench/open_canvas/resume_targets.h"

#include <gtest/gtest.h>

namespace korvale_desktop::workbench {
namespace {

using model::registry::VirtualCanvas;

VirtualCanvas canvas(std::string id, std::string storage, std::string storage_canvas,
                     std::optional<std::string> remote = std::nullopt) {
  VirtualCanvas c;
  c.id = std::move(id);
  c.name = c.id;
  c.storage_id = std::move(storage);
  c.storage_canvas_id = std::move(storage_canvas);
  c.remote_host = std::move(remote);
  return c;
}

// Workspace "One" holds "api" and, in a folder within a folder, "docs";
// workspace "Two" holds "far", kept on another machine.
model::registry::WorkspaceGroupDocument registry() {
  model::registry::WorkspaceGroupDocument doc;
  model::registry::VirtualWorkspace one{.id = "w1", .name = "One"};
  one.canvases = {canvas("api", "S1", "main")};
  model::registry::VirtualFolder inner{.id = "f2", .name = "Inner"};
  inner.canvases = {canvas("docs", "S1", "c2")};
  model::registry::VirtualFolder outer{.id = "f1", .name = "Outer"};
  outer.folders = {inner};
  one.folders = {outer};
  model::registry::VirtualWorkspace two{.id = "w2", .name = "Two"};
  two.canvases = {canvas("far", "S2", "main", "ana@box")};
  doc.virtual_workspaces = {one, two};
  return doc;
}

ResumeTarget target(std::string canvas, std::string layer, std::string key) {
  return {.workspace = "w1",
          .workspace_name = "One",
          .canvas = std::move(canvas),
          .layer = std::move(layer),
          .key = std::move(key)};
}

TEST(ResumeTargets, EveryLayerThatLostTerminalsOnceButTheOneOnShowAndNoneOfAnotherMachine) {
  // Sorted, as the hub tells them.
  const std::vector<std::string> lost = {
      "S1:c2:4",       "S1:main:1", "S1:main:3", "S1:main@L1:2", "S1:main@L2:1",
      "S1:main@L2:+7", "S2:main:1", "X:y:1",     "nonsense",
  };
  const auto shown_on_layer = resume_targets(lost, registry(), "S1:main@L1");
  EXPECT_EQ(shown_on_layer, (std::vector{target("api", "base", "S1:main"), target("api", "L2", "S1:main@L2"),
                                         target("docs", "base", "S1:c2")}));

  // The base on show: its own view follows the new service.
  const auto shown_base = resume_targets(lost, registry(), "S1:main");
  EXPECT_EQ(shown_base, (std::vector{target("api", "L1", "S1:main@L1"), target("api", "L2", "S1:main@L2"),
                                     target("docs", "base", "S1:c2")}));
}

TEST(ResumeTargets, NothingLostOrOnlyTheShownDocumentsStartsNothingElse) {
  EXPECT_TRUE(resume_targets({}, registry(), "S1:main").empty());
  EXPECT_TRUE(resume_targets({"S1:main:1", "S1:main:2"}, registry(), "S1:main").empty());
  // A canvas kept on another machine lost nothing with this computer's
  // service, whatever its peers are called.
  EXPECT_TRUE(resume_targets({"S2:main:1"}, registry(), "").empty());
}

}  // namespace
}  // namespace korvale_desktop::workbench
