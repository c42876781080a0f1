// The open canvas session with the real document writer, and the project
// file operations on top of it.
#include "app_core/canvas/session.h"

#include <gtest/gtest.h>

#include "app_core/canvas/files.h"
#include "app_core/testing/test_util.h"
#include "test_support/test_support.h"

namespace app_core {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::ids;
using fixture::node;
using fixture::terminal;
using model::NodeKind;
using test_support::TempDir;
namespace c = command;

// Each call starts a writer of its own; the shared pointer lets a test keep it and hand it to a
// session as well.
std::shared_ptr<const store::DocumentWriter> start_writer() {
  auto started = store::DocumentWriter::start(std::chrono::milliseconds(300));
  return std::make_shared<const store::DocumentWriter>(std::move(started.writer));
}

TEST(WorkspaceSession, ADispatchedChangeReachesTheFileAsPrettyJsonWithOneLineFeed) {
  TempDir dir;
  // The test does not create the "workspaces" folder, so the file can only appear if the save path
  // makes missing parent folders.
  const auto path = dir / "workspaces" / "w1.json";
  WorkspaceSession session(canvas(), path, start_writer());
  auto [result, events] = session.dispatch(c::AddNode{"Shell", {0, 0, 480, 440}, NodeKind::Terminal});
  ASSERT_TRUE(result);
  EXPECT_EQ(events.front(), CoreEvent(event::DocumentChanged{}));
  EXPECT_EQ(session.revision, 1u);

  // Dispatch only queues the bytes and returns; the file appears later from the writer's thread,
  // so the test has to poll for it.
  ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(path); }));
  const std::string text = test_support::read_text(path);
  ASSERT_TRUE(text.ends_with("}\n")) << text;
  EXPECT_FALSE(text.ends_with("\n\n"));
  EXPECT_NE(text.find("\n  \"nodes\": ["), std::string::npos) << "not indented:\n" << text;
  auto read = model::workspace::from_text(text);
  ASSERT_TRUE(read) << read.error().text();
  // Reading the text back must give the very nodes held in memory, so nothing about them is lost
  // in the encoding.
  EXPECT_EQ(read->nodes, session.core.document().nodes);
}

TEST(WorkspaceSession, OnlyChangesCountAndAReadOnlySessionNeverWrites) {
  TempDir dir;
  const auto path = dir / "w1.json";
  auto writer = start_writer();
  WorkspaceSession session(canvas({terminal(1, "A")}), path, writer, /*read_only=*/true);

  // Success alone does not count as a change: the command is accepted but queues no event, so
  // dispatch finds no DocumentChanged and leaves the revision at 0.
  auto same = session.dispatch(c::SetFrame{id(1), {0, 0, 480, 432}});
  EXPECT_TRUE(same.result);
  EXPECT_TRUE(same.events.empty());
  EXPECT_EQ(session.revision, 0u);

  // Undo and redo are changes like the move itself: each raises the revision, so it reaches 3 and
  // never steps back, while x goes 48, 0, 48.
  EXPECT_FALSE(session.dispatch(c::MoveNodes{ids({1}), 48, 0}).events.empty());
  EXPECT_FALSE(session.dispatch(c::Undo{}).events.empty());
  EXPECT_FALSE(session.dispatch(c::Redo{}).events.empty());
  EXPECT_EQ(session.revision, 3u);
  EXPECT_EQ(session.core.document().nodes[0].x, 48);
  // Without the flush, a missing file could merely mean that the writer had not got round to it
  // yet.
  EXPECT_TRUE(writer->flush(std::chrono::seconds(5)));
  EXPECT_FALSE(std::filesystem::exists(path));

  // The canvas interface runs the same command and drops the events.
  intents::Canvas& as_canvas = session;
  // Node 9 does not exist; the error comes through run unchanged, and only the events are lost.
  EXPECT_EQ(as_canvas.run(c::RenameNode{id(9), "x"}).error(), CmdError::node_gone(id(9)));
}

TEST(ProjectFiles, OpeningAShownFileRaisesItsNodeAndCreatesNothing) {
  model::WorkspaceDocument doc =
      canvas({node(1, NodeKind::FileTree, "tree", 0, 0, 200, 320),
              node(2, NodeKind::ProjectFile, "main.cpp", 2000, 2000), terminal(3, "T", 3000, 3000)});
  doc.nodes[1].project_file_path = "src/main.cpp";
  // With an empty writer schedule_save returns at once, so the path is never used and need not
  // exist.
  WorkspaceSession session(doc, "/nonexistent/w.json", nullptr);

  // The file is already shown by node 2, so its id comes back and the node count stays at 3.
  EXPECT_EQ(files::open_file(session, id(1), "src/main.cpp").value(), id(2));
  EXPECT_EQ(session.core.document().nodes.size(), 3u);
  EXPECT_EQ(session.core.document().nodes[1].z_index, 4);  // now above the terminal

  // Paths differing only in case are different files.
  auto added = files::open_file(session, id(1), "src/Main.cpp");
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, id(4));
  const model::StoredNode& file = session.core.document().nodes.back();
  EXPECT_EQ(file.title, "Main.cpp");
  EXPECT_EQ(file.project_file_path, "src/Main.cpp");
  // The new frame lies to the right of the tree, and all four numbers are multiples of the 24-unit
  // canvas grid, such as 432 = 18 × 24 and -120 = -5 × 24.
  EXPECT_EQ((Rect{file.x, file.y, file.width, file.height}), (Rect{432, -120, 528, 552}));

  // The last path would resolve to "b", inside the project, and is refused all the same.
  for (const char* outside : {"../x", "/etc/passwd", "a/../b"}) {
    EXPECT_EQ(files::open_file(session, id(1), outside).error(), CmdError::path_outside_project(outside));
  }
  // Three nodes to begin with plus Main.cpp: the refused paths left nothing behind.
  EXPECT_EQ(session.core.document().nodes.size(), 4u);
  EXPECT_EQ(files::open_file(session, id(9), "b.txt").error(), CmdError::node_gone(id(9)));
  // A file that no node shows is a successful answer holding an empty optional, not an error.
  EXPECT_EQ(files::shown(session, "nowhere.txt").value(), std::nullopt);
}

TEST(ProjectFiles, AddingIsOneUndoStepWithItsPath) {
  WorkspaceSession session(canvas(), "/nonexistent/w.json", nullptr);
  auto added = files::add(session, "docs/guide/intro.md", {0, 0, 10, 10});
  ASSERT_TRUE(added);
  EXPECT_EQ(session.core.document().nodes[0].title, "intro.md");
  EXPECT_EQ(session.core.document().nodes[0].width, 360);  // the kind's minimum
  // A single undo empties the canvas and a single redo brings back the node together with its
  // path, so setting the path must not become a second undo step.
  ASSERT_TRUE(session.dispatch(c::Undo{}).result);
  EXPECT_TRUE(session.core.document().nodes.empty());
  ASSERT_TRUE(session.dispatch(c::Redo{}).result);
  EXPECT_EQ(session.core.document().nodes[0].project_file_path, "docs/guide/intro.md");
  // The redone node keeps the id that add returned, so ids held by callers stay good across undo
  // and redo.
  EXPECT_EQ(files::shown(session, "docs/guide/intro.md").value(), *added);
}

}  // namespace
}  // namespace app_core
