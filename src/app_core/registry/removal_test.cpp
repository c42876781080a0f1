// The removal dialog's question, the note folders of a canvas, and the
// canvas shown after a removal or at start.
#include "app_core/registry/removal.h"

#include "app_core/registry/registry_ops.h"

#include <gtest/gtest.h>

namespace app_core::registry_ops {
namespace {

using model::registry::VirtualCanvas;
using model::registry::VirtualWorkspace;
using model::registry::WorkspaceGroupDocument;

VirtualCanvas canvas(std::string id, std::string root = "/srv/api", std::optional<std::string> host = std::nullopt) {
  VirtualCanvas c;
  c.id = id;
  c.name = id;
  c.project_root = std::move(root);
  c.remote_host = std::move(host);
  c.storage_canvas_id = std::move(id);
  return c;
}

VirtualWorkspace workspace(std::string id, uint32_t order, std::vector<VirtualCanvas> canvases) {
  VirtualWorkspace w;
  w.id = id;
  w.name = std::move(id);
  w.order = order;
  w.canvases = std::move(canvases);
  return w;
}

TEST(RemovalQuestion, NamesWhatGoesAndTheFolderThatStays) {
  WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {
      workspace("api", 0, {canvas("one"), canvas("two"), canvas("three")}),
      workspace("solo", 1, {canvas("Main", "/srv/app", "build")}),
  };
  struct Case {
    RenameTarget row;
    std::string title;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"api", std::nullopt},
       "Remove \"api\" from Korvale?",
       "Its 3 canvases go, with their nodes, notes and layout, and the agents and terminals on them stop. The project "
       "folder, /srv/api, stays as it is."},
      {{"solo", std::nullopt},
       "Remove \"solo\" from Korvale?",
       "Its canvas goes, with its nodes, notes and layout, and the agents and terminals on it stop. The project "
       "folder, /srv/app on build, stays as it is."},
      {{"solo", "Main"},
       "Remove the canvas \"Main\"?",
       "Its nodes, notes and layout are deleted, and the agents and terminals on it stop. The project folder, /srv/app "
       "on build, stays as it is."},
      // A row that went while its menu was open: empty names.
      {{"gone", "x"},
       "Remove the canvas \"\"?",
       "Its nodes, notes and layout are deleted, and the agents and terminals on it stop. The project folder, , stays "
       "as it is."},
  };
  for (const auto& c : cases) {
    const Removal asked = removal_question(registry, c.row, {});
    EXPECT_EQ(asked.title, c.title);
    EXPECT_EQ(asked.body, c.body);
    EXPECT_EQ(asked.target, c.row);
    EXPECT_FALSE(asked.blocked);
  }
  const std::vector<std::string> blocked = {"Main (fix-login)", "Docs (a, b)"};
  const Removal layered = removal_question(registry, {"solo", "Main"}, blocked);
  EXPECT_EQ(layered.title, "Archive its layers first");
  EXPECT_EQ(layered.body,
            "Main (fix-login); Docs (a, b) has layers with worktrees of their own. Archive them with the layer chip at "
            "the top of the canvas first, so no work in them is lost.");
  EXPECT_TRUE(layered.blocked);
}

TEST(RemovalFiles, ACanvasOwnsItsNotesFolderAndItsLayersOnly) {
  struct Case {
    const char* entry;
    bool owned;
  };
  for (const Case& c : std::vector<Case>{{"canvas-1", true},
                                         {"canvas-1@layer-2", true},
                                         {"canvas-1@", true},
                                         {"canvas-10", false},
                                         {"canvas-10@layer-2", false},
                                         {"canvas-1-old", false},
                                         {"canvas-", false},
                                         {"", false}}) {
    EXPECT_EQ(canvas_note_entry(c.entry, "canvas-1"), c.owned) << c.entry;
  }
  EXPECT_EQ(host_side_name("w-1:main@layer.2/x"), "w-1_main_layer_2_x");
  EXPECT_EQ(terminals_may_run("Main", std::nullopt, "the terminal service did not answer"),
            "Main is removed, but its terminals may still run: the terminal service did not answer");
  EXPECT_EQ(terminals_may_run("Main", "build", "refused"),
            "Main is removed, but its terminals on build may still run: refused");
}

TEST(RemovalAnswer, OnlyAHostThatRemovedTheCanvasConfirmsIt) {
  using Answer = std::optional<std::expected<bool, std::string>>;
  struct Case {
    const char* what;
    Answer answer;
    std::optional<std::string> why;
  };
  const std::vector<Case> cases = {
      {"removed by the host", std::expected<bool, std::string>(true), std::nullopt},
      // Its own terminals closed one by one, its bridge and unknown ones not.
      {"a host without canvas removal", std::expected<bool, std::string>(false),
       "this terminal service cannot remove canvases; update it to end them all"},
      {"refused", std::expected<bool, std::string>(std::unexpect, "canvas: busy"), "canvas: busy"},
      {"no answer", std::nullopt, "the terminal service did not answer"},
      {"unreachable now", std::expected<bool, std::string>(std::unexpect, "far can't be reached now"),
       "far can't be reached now"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removal_unconfirmed(c.answer, true), c.why) << c.what;
    // A project whose host was never reached ran no terminal there: nothing
    // of terminals is said, whatever the host answered or didn't.
    EXPECT_EQ(removal_unconfirmed(c.answer, false), std::nullopt) << c.what << ", never reached";
  }
}

TEST(RemovalNext, TheSameWorkspaceFirstThenTheSmallestOrder) {
  WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {workspace("late", 5, {canvas("l")}), workspace("empty", 0, {}),
                                 workspace("b", 1, {canvas("b1")}), workspace("a", 1, {canvas("a1"), canvas("a2")}),
                                 workspace("here", 9, {canvas("h1"), canvas("h2")})};
  registry.virtual_workspaces[4].last_canvas_id = "h2";
  struct Case {
    std::optional<std::string_view> preferred;
    RenameTarget next;
  };
  for (const Case& c : std::vector<Case>{
           {"here", {"here", "h2"}},     // its remembered canvas
           {std::nullopt, {"b", "b1"}},  // equal orders: the one stored first
           {"empty", {"b", "b1"}},       // the preferred one has nothing to show
       }) {
    EXPECT_EQ(canvas_after_removal(registry, c.preferred), c.next);
  }
  registry.virtual_workspaces[4].last_canvas_id.reset();
  EXPECT_EQ(canvas_after_removal(registry, "here"), (RenameTarget{"here", "h1"}));
  WorkspaceGroupDocument bare;
  bare.virtual_workspaces = {workspace("empty", 0, {})};
  EXPECT_EQ(canvas_after_removal(bare, std::nullopt), std::nullopt);
}

// A start shows the canvas shown last, in whichever workspace it is, and
// what the shown canvases leave in the registry leads there.
TEST(CanvasAtStart, ReopensTheCanvasShownLastWhereverItIs) {
  WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {workspace("home", 0, {canvas("main")}),
                                 workspace("api", 1, {canvas("main"), canvas("review")}), workspace("empty", 2, {})};
  // Nothing shown yet: the first workspace's first canvas.
  EXPECT_EQ(canvas_at_start(registry), (RenameTarget{"home", "main"}));
  EXPECT_TRUE(remember_shown(registry, "api", "review"));
  EXPECT_EQ(canvas_at_start(registry), (RenameTarget{"api", "review"}));
  // Shown again, nothing changes and nothing needs saving.
  EXPECT_FALSE(remember_shown(registry, "api", "review"));
  // Back home, then the other canvas of api: each workspace keeps its own.
  EXPECT_TRUE(remember_shown(registry, "home", "main"));
  EXPECT_EQ(canvas_at_start(registry), (RenameTarget{"home", "main"}));
  EXPECT_EQ(registry.virtual_workspaces[1].last_canvas_id, "review");
  // A workspace the registry no longer holds, or one with nothing to show,
  // gives way to the first that has a canvas.
  EXPECT_FALSE(remember_shown(registry, "gone", "main"));
  registry.last_workspace_id = "gone";
  EXPECT_EQ(canvas_at_start(registry), (RenameTarget{"home", "main"}));
  registry.last_workspace_id = "empty";
  EXPECT_EQ(canvas_at_start(registry), (RenameTarget{"home", "main"}));
}

}  // namespace
}  // namespace app_core::registry_ops
