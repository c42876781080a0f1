// File-tree and project-file nodes in a canvas view over a real project
// folder (a git repository where git matters): the loading pass and its
// due rules, applying results, clicks on tabs and folder rows, staging,
// and saving an edit of a file that changed on disk meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "files/testing/git_test_repo.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/file_nodes/answer.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/sys/thread_set.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;
using machines::terminal_hub::TerminalHub;

constexpr NodeId kTree{1};
constexpr NodeId kFile{2};

model::StoredNode file_node(NodeId id, model::NodeKind kind, float x) {
  model::StoredNode node;
  node.id = id;
  node.kind = kind;
  node.title = "node " + std::to_string(id.value);
  node.x = x;
  node.y = 100;
  node.width = 400;
  node.height = 500;
  return node;
}

// A view of a canvas on this computer whose project is `project`, with a
// file tree (node 1) and a project file (node 2) showing `path`.
struct Rig {
  test_support::TempDir temp;
  std::pair<TerminalHub, machines::terminal_hub::JobReceiver> hub = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
  // The loads' threads, joined when the rig goes.
  sys::ThreadSet jobs;
  std::shared_ptr<CanvasView> view;

  Rig(const std::filesystem::path& project, std::optional<std::string> path)
      : Rig([&] {
          auto document = fresh_document(korvale_desktop::testing::main_canvas_entry(), "Home");
          document.workspace.project_root = project.string();
          document.nodes.push_back(file_node(kTree, model::NodeKind::FileTree, 0));
          auto file = file_node(kFile, model::NodeKind::ProjectFile, 600);
          file.project_file_path = std::move(path);
          document.nodes.push_back(file);
          document.next_node_id = 100;
          return document;
        }()) {}
  // A view of a canvas file as read back.
  explicit Rig(model::WorkspaceDocument document) {
    auto entry = korvale_desktop::testing::main_canvas_entry();
    ViewDeps deps{.hub = hub.first};
    deps.background = [started = started, jobs = &jobs](std::function<void()> job) {
      started->fetch_add(1);
      ASSERT_TRUE(jobs->spawn("file-load", std::move(job)));
    };
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry, std::move(deps));
  }
  FileViews& views() { return view->files().views(); }
  // Applies finished loads until none runs.
  void settle() {
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          view->background().drain();
          const bool trees = std::ranges::none_of(views().trees, [](const auto& e) { return e.second.loading; });
          const bool files = std::ranges::none_of(views().files, [](const auto& e) { return e.second.loading; });
          return trees && files;
        },
        30s));
  }
  void load() {
    view->files().load_files();
    settle();
  }
  const model::StoredNode& node(NodeId id) const { return *view->document().find_node(id); }
};

TEST(FileLoading, ACanvasWithoutItsProjectFolderLoadsNothing) {
  test_support::TempDir temp;
  Rig rig(temp / "missing", "a.txt");
  rig.view->files().load_files();
  EXPECT_TRUE(rig.views().trees.empty());
  EXPECT_TRUE(rig.views().files.empty());
  EXPECT_EQ(*rig.started, 0);
  EXPECT_EQ(rig.view->files().file_nodes_blocked(), "Open a project folder to see its files.");
}

TEST(FileLoading, TwoPassesStartOneLoadPerNodeAndAFreshReadComesAfterFiveSeconds) {
  test_support::TempDir project;
  test_support::write_file(project / "a.txt", "alpha\n");
  Rig rig(project.path(), "a.txt");
  EXPECT_FALSE(rig.view->files().file_nodes_blocked());
  const auto now = Clock::now();
  rig.view->files().load_files(now);
  rig.view->files().load_files(now);
  EXPECT_EQ(*rig.started, 2) << "one tree load and one text load";
  rig.settle();
  const auto& file = rig.views().files.at(kFile);
  ASSERT_TRUE(file.text);
  EXPECT_EQ(file.text->text, "alpha\n");
  ASSERT_TRUE(file.loaded);
  const auto& tree = rig.views().trees.at(kTree);
  EXPECT_EQ(tree.listings.at("").entries, (std::vector<files::Entry>{{"a.txt", "a.txt", false}}));

  const auto loaded = *file.loaded;
  rig.views().trees.at(kTree).loaded = loaded;
  rig.view->files().load_files(loaded + 5000ms);
  EXPECT_EQ(*rig.started, 2);
  rig.view->files().load_files(loaded + 5001ms);
  EXPECT_EQ(*rig.started, 4);
  rig.settle();

  // A project file without a path gets no state at all.
  Rig pathless(project.path(), std::nullopt);
  pathless.load();
  EXPECT_FALSE(pathless.views().files.contains(kFile));
  EXPECT_TRUE(pathless.views().trees.contains(kTree));
}

TEST(FileLoading, ATextLoadForAnotherViewIsDroppedAndTheNextPassLoadsTheCurrentOne) {
  files::testing::GitRepo repo;
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all();
  repo.write("a.txt", "one\ntwo\n");
  Rig rig(repo.path(), "a.txt");
  rig.load();
  auto& file = rig.views().files.at(kFile);
  ASSERT_TRUE(file.text);

  // "Diff" while a text load is on its way back.
  const auto tab = [&](int column) {
    const auto& node = rig.node(kFile);
    return app_core::Point{node.x + 6 + 62 * column + 10, node.y + 40};
  };
  file.scroll = 7;
  rig.view->files().file_node_click(kFile, 1, tab(1));
  EXPECT_EQ(file.mode, 1);
  EXPECT_EQ(file.scroll, 0u);
  EXPECT_FALSE(file.text) << "the texts of the other view are dropped";
  EXPECT_FALSE(file.loaded);
  rig.view->files().apply_file_load(kFile, 0, file_nodes::FileLoad{.text = files::TextFile{"old", "r"}});
  EXPECT_FALSE(file.text);
  EXPECT_FALSE(file.loaded);
  rig.load();
  ASSERT_TRUE(file.diff);
  EXPECT_NE(file.diff->find("+two"), std::string::npos);

  // "Diff" again keeps the view and goes back to the first row.
  file.scroll = 3;
  rig.view->files().file_node_click(kFile, 1, tab(1));
  EXPECT_EQ(file.mode, 1);
  EXPECT_EQ(file.scroll, 0u);
  EXPECT_TRUE(file.diff);

  // "Stage", then the staged view shows the change and the tree was asked
  // to read its badges again.
  rig.load();
  rig.view->files().file_node_click(kFile, 1, tab(3));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.view->background().drain();
        return !rig.views().trees.at(kTree).loaded && !file.loaded;
      },
      30s));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}).stdout_data, "a.txt\n");
  rig.view->files().file_node_click(kFile, 1, tab(2));
  rig.load();
  ASSERT_TRUE(file.diff);
  EXPECT_NE(file.diff->find("+two"), std::string::npos);
  EXPECT_EQ(rig.views().trees.at(kTree).badges.at("a.txt"), files::Badge::Modified);
}

// A file left on its Diff tab comes back on it: the canvas file keeps the
// tab, and a view of it read back after a restart shows the changes.
TEST(FileLoading, AFileComesBackAfterARestartOnTheTabItWasLeftOn) {
  files::testing::GitRepo repo;
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all();
  repo.write("a.txt", "one\ntwo\n");
  std::string saved;
  {
    Rig rig(repo.path(), "a.txt");
    rig.load();
    const auto& node = rig.node(kFile);
    rig.view->files().file_node_click(kFile, 1, app_core::Point{node.x + 6 + 62 * 1 + 10, node.y + 40});
    EXPECT_EQ(rig.node(kFile).file_view, model::node::FileView::Diff);
    saved = model::workspace::file_bytes(rig.view->document());
  }
  auto document = model::workspace::from_text(saved);
  ASSERT_TRUE(document) << document.error().text();
  Rig again(std::move(*document));
  again.load();
  const auto& file = again.views().files.at(kFile);
  EXPECT_EQ(file.mode, 1);
  ASSERT_TRUE(file.diff);
  EXPECT_NE(file.diff->find("+two"), std::string::npos);
  EXPECT_FALSE(file.text);
}

// The file opens beside its tree, here below the view, where the file
// node leaves no room to its right: the camera follows it at the same zoom,
// so it is on the screen.
TEST(FileLoading, AFileOpenedFromATreeOutsideTheViewIsBroughtIntoIt) {
  test_support::TempDir project;
  test_support::write_file(project / "a.md", "a\n");
  Rig rig(project.path(), std::nullopt);
  auto& controller = rig.view->controller();
  controller.viewport_size = {1000, 700};
  controller.camera.x = -500;
  controller.camera.y = 0;
  controller.camera.zoom = 1;
  rig.load();
  const auto& tree = rig.node(kTree);
  rig.view->files().file_node_click(kTree, 2, app_core::Point{tree.x + 50, tree.y + 62 + 5});
  const auto& opened = rig.view->document().nodes.back();
  ASSERT_EQ(opened.project_file_path, "a.md");
  const auto& camera = rig.view->controller().camera;
  EXPECT_GE(opened.x, camera.x);
  EXPECT_GE(opened.y, camera.y);
  EXPECT_LE(opened.x + opened.width, camera.x + 1000);
  EXPECT_LE(opened.y + opened.height, camera.y + 700);
  EXPECT_EQ(camera.zoom, 1);
}

TEST(FileLoading, FolderRowsOpenAndCloseInTheDocumentAndADoublePressOpensAFile) {
  test_support::TempDir project;
  test_support::write_file(project / "src/lib/util.c", "u\n");
  test_support::write_file(project / "src/main.c", "m\n");
  test_support::write_file(project / "srcdocs/a.md", "a\n");
  Rig rig(project.path(), "src/main.c");
  rig.load();
  const auto row = [&](int n) {
    const auto& node = rig.node(kTree);
    return app_core::Point{node.x + 50, node.y + 62 + 20 * n + 5};
  };
  // Rows: src, srcdocs.
  rig.view->files().file_node_click(kTree, 1, row(0));
  EXPECT_EQ(rig.node(kTree).file_tree_expanded, (std::vector<std::string>{"src"}));
  rig.load();
  // Rows: src, lib, main.c, srcdocs.
  rig.view->files().file_node_click(kTree, 1, row(1));
  rig.view->files().file_node_click(kTree, 1, row(3));
  EXPECT_EQ(rig.node(kTree).file_tree_expanded, (std::vector<std::string>{"src", "src/lib", "srcdocs"}));
  rig.load();
  rig.view->files().file_node_click(kTree, 1, row(0));
  EXPECT_EQ(rig.node(kTree).file_tree_expanded, (std::vector<std::string>{"srcdocs"}));
  rig.load();
  // Rows: src, srcdocs, a.md. Past the last row and above the first: nothing.
  rig.view->files().file_node_click(kTree, 1, row(9));
  rig.view->files().file_node_click(kTree, 1, app_core::Point{50, rig.node(kTree).y + 60});
  EXPECT_EQ(rig.node(kTree).file_tree_expanded, (std::vector<std::string>{"srcdocs"}));

  // A single press on a file row opens nothing; a double press shows it.
  const auto nodes = rig.view->document().nodes.size();
  rig.view->files().file_node_click(kTree, 1, row(2));
  EXPECT_EQ(rig.view->document().nodes.size(), nodes);
  rig.view->files().file_node_click(kTree, 2, row(2));
  ASSERT_EQ(rig.view->document().nodes.size(), nodes + 1);
  const auto& opened = rig.view->document().nodes.back();
  EXPECT_EQ(opened.project_file_path, "srcdocs/a.md");
  EXPECT_EQ(rig.views().entered_file, opened.id);

  // The reload glyph at the band's right end makes the tree due.
  ASSERT_TRUE(rig.views().trees.at(kTree).loaded);
  rig.view->files().file_node_click(kTree, 1, app_core::Point{rig.node(kTree).x + 390, rig.node(kTree).y + 10});
  EXPECT_FALSE(rig.views().trees.at(kTree).loaded);
}

TEST(FileLoading, ASaveOverAFileEditedOnDiskIsRefusedAndBothTextsSurvive) {
  test_support::TempDir project;
  test_support::write_file(project / "notes.txt", "first\r\nsecond\r\n");
  Rig rig(project.path(), "notes.txt");
  rig.load();
  auto& file = rig.views().files.at(kFile);
  ASSERT_TRUE(file.text);
  file.edit.emplace(*file.text);
  file.edit->area.insert("typed ");
  file.edit->recompute();
  ASSERT_TRUE(file.edit->dirty);

  test_support::write_file(project / "notes.txt", "outside\n");
  rig.view->files().save_file_edit(kFile);
  EXPECT_TRUE(file.edit->saving);
  rig.view->files().save_file_edit(kFile);  // one save in flight at most
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.view->background().drain();
        return !file.edit->saving;
      },
      30s));
  EXPECT_TRUE(file.edit->stale);
  EXPECT_EQ(file.edit->area.text, "typed first\nsecond\n");
  EXPECT_EQ(test_support::read_text(project / "notes.txt"), "outside\n");
  EXPECT_EQ(rig.view->notice().text(), file_nodes::changed_on_disk("notes.txt"));

  // Reading the file again keeps the typed text: the edit stays stale.
  rig.view->files().reload_file_node(kFile);
  rig.load();
  EXPECT_EQ(file.text->text, "outside\n");
  EXPECT_EQ(file.edit->area.text, "typed first\nsecond\n");
  EXPECT_TRUE(file.edit->stale);
  // "Reload" drops the edit the user was told would be dropped.
  const auto& node = rig.node(kFile);
  rig.view->files().file_node_click(kFile, 1, app_core::Point{node.x + 6 + 62 * 5 + 1, node.y + 1});
  EXPECT_FALSE(file.edit);
}

TEST(FileLoading, ASavedEditKeepsCrLfAndTextTypedDuringTheSaveStaysDirty) {
  test_support::TempDir project;
  test_support::write_file(project / "notes.txt", "first\r\nsecond\r\n");
  Rig rig(project.path(), "notes.txt");
  rig.load();
  auto& file = rig.views().files.at(kFile);
  file.edit.emplace(*file.text);
  file.edit->area.insert("new ");
  file.edit->recompute();
  rig.view->files().save_file_edit(kFile);
  file.edit->area.insert("more ");  // typed while the save runs
  file.edit->recompute();
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.view->background().drain();
        return !file.edit->saving;
      },
      30s));
  EXPECT_EQ(test_support::read_text(project / "notes.txt"), "new first\r\nsecond\r\n");
  EXPECT_EQ(file.edit->disk, "new first\nsecond\n");
  EXPECT_EQ(file.edit->revision, files::revision("new first\r\nsecond\r\n"));
  EXPECT_TRUE(file.edit->dirty);
  EXPECT_FALSE(file.edit->stale);
  EXPECT_FALSE(rig.view->notice().text());
}

TEST(FileLoading, AFlushWritesLocalEditsAtOnceButNeverOverAChangedFile) {
  test_support::TempDir project;
  test_support::write_file(project / "a.txt", "a\n");
  Rig rig(project.path(), "a.txt");
  rig.load();
  auto& file = rig.views().files.at(kFile);
  file.edit.emplace(*file.text);
  file.edit->area.insert("x");
  file.edit->recompute();
  rig.view->files().save_file_edits_now();
  EXPECT_EQ(test_support::read_text(project / "a.txt"), "xa\n");
  EXPECT_FALSE(file.edit->dirty);

  file.edit->area.insert("y");
  file.edit->recompute();
  test_support::write_file(project / "a.txt", "theirs\n");
  rig.view->files().save_file_edits_now();
  EXPECT_EQ(test_support::read_text(project / "a.txt"), "theirs\n");
  EXPECT_TRUE(file.edit->stale);
  EXPECT_EQ(file.edit->area.text, "xya\n");
}

TEST(FileLoading, APictureOfARemovedNodeIsReleasedAndItsLateLoadDropped) {
  test_support::TempDir project;
  // A 1 × 1 BMP: 54 header bytes and one padded row of four bytes.
  std::string bmp = std::string("BM") + std::string("\x3a\0\0\0", 4) + std::string(4, '\0') +
                    std::string("\x36\0\0\0", 4) + std::string("\x28\0\0\0", 4) + std::string("\x01\0\0\0", 4) +
                    std::string("\x01\0\0\0", 4) + std::string("\x01\0", 2) + std::string("\x18\0", 2) +
                    std::string(24, '\0') + std::string("\x33\x22\x11\0", 4);
  test_support::write_file(project / "dot.bmp", bmp);
  Rig rig(project.path(), "dot.bmp");
  rig.load();
  auto& file = rig.views().files.at(kFile);
  ASSERT_TRUE(file.media);
  ASSERT_TRUE(file.media->image) << file.media->message.value_or("");
  EXPECT_EQ(file.media->image->frames[0][0], 0xFF112233u);
  const auto image = file.media->image;

  std::vector<app_core::AppCommand> remove;
  remove.emplace_back(app_core::command::DeleteNodes{{kFile}});
  rig.view->apply(std::move(remove));
  rig.view->files().load_files();
  EXPECT_FALSE(rig.views().files.contains(kFile));
  ASSERT_EQ(rig.views().retired_images.size(), 1u);
  EXPECT_EQ(rig.views().retired_images[0], image);
  rig.view->files().apply_media_load(kFile, file_nodes::MediaLoad{});
  EXPECT_FALSE(rig.views().files.contains(kFile));
}

}  // namespace
}  // namespace korvale_desktop::canvas
