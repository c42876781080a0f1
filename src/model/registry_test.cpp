// The sidebar registry: its records as they are read and written, the walk
// over a workspace's canvases, new canvas ids, document paths, the
// migration from versions 0 and 1, and loading and saving the file.
#include "model/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/registry_file.h"
#include "model/testing/test_util.h"
#include "platform/json/tree.h"
#include "store/writer.h"
#include "test_support/test_support.h"

namespace model::registry {
namespace {

using testing::read_error;

// The one id serves as entry id and as storage canvas id, under the fixed storage id "w1". It is
// copied by the earlier uses and moved only by the last, since a moved-from string has no known
// content.
VirtualCanvas canvas(std::string id) {
  VirtualCanvas c;
  c.id = id;
  c.name = "Canvas " + id;
  c.project_root = "/home/me/web";
  c.storage_id = "w1";
  c.storage_canvas_id = std::move(id);
  return c;
}

// parent_id, order and expanded keep their defaults, and the JSON expected for "Folder c" in the
// round trip test depends on that.
VirtualFolder folder(std::string id, std::vector<VirtualCanvas> canvases, std::vector<VirtualFolder> folders = {}) {
  VirtualFolder f;
  f.id = id;
  f.name = "Folder " + id;
  f.canvases = std::move(canvases);
  f.folders = std::move(folders);
  return f;
}

// Puts something in every list of the document and nests folders three deep (a, b, c) beside a
// second top folder d, so that depth and sibling order can be told apart in the walk.
WorkspaceGroupDocument full_registry() {
  WorkspaceGroupDocument doc;
  doc.folders = {{"f1", std::nullopt, "Old", 3, true}};
  doc.placements = {{"p1", "f1", 2}};
  VirtualWorkspace w;
  w.id = "w1";
  w.name = "Web";
  w.order = 1;
  w.expanded = true;
  w.last_canvas_id = "main";
  w.canvases = {canvas("main"), canvas("canvas-2")};
  // The remote host sits on one canvas and the host lists on the other, so the written text holds
  // both the present and the left out form of each.
  w.canvases[1].remote_host = "me@lab:2222";
  w.canvases[0].attached_hosts = {"lab", "me@other"};
  w.canvases[0].relay_off = {"lab"};
  w.folders = {folder("a", {canvas("a1")}, {folder("b", {canvas("b1")}, {folder("c", {canvas("c1")})})}),
               folder("d", {canvas("d1")})};
  // No folder has this id. The nesting does not depend on parent_id, and the value must come back
  // as it was.
  w.folders[0].parent_id = "elsewhere";
  doc.virtual_workspaces.push_back(w);
  doc.last_workspace_id = "w1";
  return doc;
}

TEST(Registry, RoundTripsByteForByte) {
  const WorkspaceGroupDocument doc = full_registry();
  const std::string text = encode_file(doc);
  auto back = json::read<WorkspaceGroupDocument>(text);
  ASSERT_TRUE(back) << back.error().text();
  // The fields compared hold mostly non-default values, so one that was written but not read back
  // would show up here; the next check compares the text as well.
  EXPECT_EQ(*back, doc);
  EXPECT_EQ(encode_file(*back), text);
  // Folder keys in their table order, at every depth.
  const std::string compact = json::write(doc);
  // "Folder c" is reached through two other folders. Its empty folder list is still written,
  // before parent_id.
  EXPECT_NE(compact.find(R"({"id":"c","folders":[],"parent_id":null,"name":"Folder c","order":0,"expanded":false,)"
                         R"("canvases":[{"id":"c1",)"),
            std::string::npos)
      << compact;
}

TEST(Registry, WhatIsLeftOutAndWhatIsDefaulted) {
  // "colour" is no field of the record: the read passes over it and the output lacks it. The
  // absent remote_host comes back as null, while the two empty host lists are left out.
  auto local = json::read<VirtualCanvas>(
      R"({"id":"main","name":"n","project_root":"/","storage_id":"w","storage_canvas_id":"main","colour":1})");
  ASSERT_TRUE(local);
  EXPECT_EQ(
      json::write(*local),
      R"({"id":"main","name":"n","project_root":"/","storage_id":"w","storage_canvas_id":"main","remote_host":null})");
  // Each list is left out on its own account: attached_hosts now appears and relay_off still does
  // not.
  local->attached_hosts = {"lab"};
  EXPECT_EQ(json::write(*local), R"({"id":"main","name":"n","project_root":"/","storage_id":"w",)"
                                 R"("storage_canvas_id":"main","remote_host":null,"attached_hosts":["lab"]})");

  auto old_folder = json::read<Folder>(R"({"id":"f","name":"n"})");
  ASSERT_TRUE(old_folder);
  EXPECT_EQ(json::write(*old_folder), R"({"id":"f","parent_id":null,"name":"n","order":0,"expanded":false})");
  // schema_version alone is enough to read a document. Empty lists are written as [], but an
  // absent last_workspace_id is dropped, not written as null like remote_host.
  auto empty = json::read<WorkspaceGroupDocument>(R"({"schema_version":2})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, WorkspaceGroupDocument{});
  EXPECT_EQ(json::write(*empty), R"({"schema_version":2,"folders":[],"placements":[],"virtual_workspaces":[]})");
  // The workspace shown last is said only once one was shown.
  auto shown = json::read<WorkspaceGroupDocument>(R"({"schema_version":2,"last_workspace_id":"w1"})");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->last_workspace_id, "w1");
  EXPECT_EQ(json::write(*shown),
            R"({"schema_version":2,"folders":[],"placements":[],"virtual_workspaces":[],"last_workspace_id":"w1"})");

  // The order must fit in 32 bits without a sign: 4294967295 is the largest value that does, and
  // 4294967296 is one too many. A number written with a fraction is refused even when it is whole,
  // as 1.0 is.
  const std::pair<const char*, const char*> orders[] = {
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"4294967295", ""},
  };
  for (const auto& [order, error] : orders) {
    EXPECT_EQ(read_error<VirtualWorkspace>(std::string(R"({"id":"w","name":"n","order":)") + order + "}"), error)
        << order;
  }
  // storage_canvas_id has no default, so leaving it out is an error and does not give an empty id.
  EXPECT_EQ(read_error<VirtualCanvas>(R"({"id":"c","name":"n","project_root":"/","storage_id":"w"})"),
            "missing field `storage_canvas_id`");
  EXPECT_EQ(read_error<WorkspaceGroupDocument>(R"({"schema_version":2,"virtual_workspaces":{}})"),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(read_error<WorkspaceGroupDocument>(R"([2])"),
            "invalid type: sequence, expected struct WorkspaceGroupDocument");
}

TEST(Registry, CanvasesOfAWorkspaceInWalkOrder) {
  // The workspace is copied out because all_canvases returns pointers into its argument, and the
  // temporary registry is gone after this statement.
  const VirtualWorkspace w = full_registry().virtual_workspaces[0];
  std::vector<std::string> ids;
  for (const VirtualCanvas* c : all_canvases(w)) ids.push_back(c->id);
  // Depth comes before breadth: everything under folder a (a1, b1, c1) is listed before d1 of its
  // sibling d.
  EXPECT_EQ(ids, (std::vector<std::string>{"main", "canvas-2", "a1", "b1", "c1", "d1"}));
}

TEST(Registry, NewCanvasIdsAreUniqueAcrossFolders) {
  VirtualWorkspace w;
  w.canvases = {canvas("main")};
  // One own canvas, so counting starts at 1 + 1 = 2, which is free.
  EXPECT_EQ(next_canvas_id(w), "canvas-2");
  // A canvas in a folder already holds the id the count would give.
  w.folders = {folder("f", {canvas("canvas-2")}, {folder("g", {canvas("canvas-3")})})};
  // Folder canvases do not raise the start, which is still 2. "canvas-2" is taken in folder f and
  // "canvas-3" one level deeper in g, so 4 is the first free number.
  EXPECT_EQ(next_canvas_id(w), "canvas-4");
  // A generated id must pass the check in document_path, or the new canvas could not be given a
  // document.
  EXPECT_TRUE(ids::is_plain_id(next_canvas_id(w)));
}

TEST(Registry, DocumentPathsStayInTheCanvasFolder) {
  const store::StateRoot root{"/state", store::RootOrigin::CommandLine};
  VirtualCanvas c = canvas("main");
  // For "main" the file name is the storage id alone; other canvas ids follow it after two dashes.
  EXPECT_EQ(document_path(root, c).value(), std::filesystem::path("/state/workspaces/w1.json"));
  c.storage_canvas_id = "canvas-2";
  EXPECT_EQ(document_path(root, c).value(), std::filesystem::path("/state/workspaces/w1--canvas-2.json"));
  // Covers parent steps, both kinds of slash, a space and the empty id. Each is tried in both id
  // fields, because document_path checks them separately.
  for (const char* bad : {"../../etc/passwd", "a/b", "", "..", "w1\\x", "w 1"}) {
    VirtualCanvas evil = canvas("main");
    evil.storage_id = bad;
    auto path = document_path(root, evil);
    ASSERT_FALSE(path) << bad;
    EXPECT_EQ(path.error().kind, store::PathError::Kind::Escapes);
    // Here the storage id is the valid "w1", so only the check of the canvas id can refuse.
    evil = canvas(bad);
    EXPECT_FALSE(document_path(root, evil)) << bad;
  }
}

// value() throws when the text is not JSON, so a mistake in a test's own input fails that test at
// once.
json::Tree tree(std::string_view text) { return json::parse_tree(text).value(); }

std::vector<std::string> workspace_ids(const WorkspaceGroupDocument& doc) {
  std::vector<std::string> out;
  for (const VirtualWorkspace& w : doc.virtual_workspaces) out.push_back(w.id);
  return out;
}

// Takes the version apart from the text, as migrate does, and reads the resulting tree back into a
// document. The checks are EXPECT and not ASSERT because an ASSERT needs a function that returns
// void.
WorkspaceGroupDocument migrated(uint32_t from, std::string_view text) {
  auto value = WorkspaceGroupDocument::migrate(from, tree(text));
  EXPECT_TRUE(value) << value.error().text();
  auto doc = from_value(*value);
  EXPECT_TRUE(doc) << doc.error().text();
  return *doc;
}

TEST(RegistryMigration, PlacementsBecomeVirtualWorkspaces) {
  const WorkspaceGroupDocument doc = migrated(
      1, R"({"schema_version":1,"placements":[{"workspace_id":"A","order":4,"parent_id":"f"},{"workspace_id":"B"}],)"
         R"("stray":true})");
  EXPECT_EQ(doc.schema_version, 2u);
  // The new workspaces follow the order of the placements, not their order values: A has 4 and B
  // has the default 0.
  EXPECT_EQ(workspace_ids(doc), (std::vector<std::string>{"A", "B"}));
  const VirtualWorkspace& a = doc.virtual_workspaces[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.order, 4u);
  EXPECT_TRUE(a.expanded);
  // Names the one canvas the workspace was given.
  EXPECT_EQ(a.last_canvas_id, "main");
  ASSERT_EQ(a.canvases.size(), 1u);
  // The placement's id becomes both the canvas name and the storage id, so the entry leads to the
  // document already stored for "A". A placement has no project root to pass on, so that stays
  // empty.
  EXPECT_EQ(json::write(a.canvases[0]), R"({"id":"main","name":"A","project_root":"","storage_id":"A",)"
                                        R"("storage_canvas_id":"main","remote_host":null})");
  EXPECT_EQ(doc.placements.size(), 2u);  // placements stay

  // Version 0 is migrated like 1; a repeated placement gives one workspace.
  const WorkspaceGroupDocument twice = migrated(
      0, R"({"schema_version":0,"placements":[{"workspace_id":"A","order":1},{"workspace_id":"A","order":9}]})");
  ASSERT_EQ(workspace_ids(twice), (std::vector<std::string>{"A"}));
  // The second placement, with order 9, finds the workspace made from the first and is skipped.
  EXPECT_EQ(twice.virtual_workspaces[0].order, 1u);

  // A placement whose workspace exists changes nothing of it.
  const WorkspaceGroupDocument known =
      migrated(1, R"({"schema_version":1,"placements":[{"workspace_id":"A"}],)"
                  R"("virtual_workspaces":[{"id":"A","name":"Mine","order":7,"canvases":[]}]})");
  ASSERT_EQ(known.virtual_workspaces.size(), 1u);
  EXPECT_EQ(known.virtual_workspaces[0].name, "Mine");
  // Not even a "main" canvas is added to a workspace that was already there.
  EXPECT_TRUE(known.virtual_workspaces[0].canvases.empty());

  const WorkspaceGroupDocument none = migrated(1, R"({"schema_version":1})");
  // A default document has version 2, so this also shows that the version is raised when there are
  // no placements to turn over.
  EXPECT_EQ(none, WorkspaceGroupDocument{});

  const WorkspaceGroupDocument blank = migrated(1, R"({"schema_version":1,"placements":[{"workspace_id":""}]})");
  // Migration does not check ids. One that document_path would refuse still gets its workspace.
  EXPECT_EQ(workspace_ids(blank), (std::vector<std::string>{""}));

  // Called at version 2 or above, only the layout is rewritten.
  const WorkspaceGroupDocument later = migrated(5, R"({"schema_version":5,"placements":[{"workspace_id":"A"}]})");
  // The number passed in is kept, and placement "A" stays a placement without a workspace.
  EXPECT_EQ(later.schema_version, 5u);
  EXPECT_TRUE(later.virtual_workspaces.empty());

  // workspace_id has no default, so the typed read fails before any workspace is made, and the
  // reader's message is passed on unchanged.
  auto refused = WorkspaceGroupDocument::migrate(1, tree(R"({"schema_version":1,"placements":[{"order":1}]})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "missing field `workspace_id`");
}

// GoogleTest builds a new fixture for each test, so each gets its own directory. dir must stay
// declared before path, since members are initialized in that order and path is built from dir.
class RegistryFileTest : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  std::filesystem::path path = dir / std::string(kFileName);
};

TEST_F(RegistryFileTest, NoFileGivesAnEmptyWritableRegistry) {
  const RegistryFile file = RegistryFile::load(dir.path());
  EXPECT_EQ(file.read_only, ReadOnly::No);
  EXPECT_EQ(file.document, WorkspaceGroupDocument{});
  // The path is set even without a file, because a later save needs to know where to write.
  EXPECT_EQ(file.path, path);
  EXPECT_EQ(file.notice(), "");
  EXPECT_EQ(file.quarantined, "");
}

TEST_F(RegistryFileTest, OlderFilesAreBackedUpMigratedAndWrittenBack) {
  // The second round overwrites the migrated file left by the first, so both versions start from
  // an old file. The backup name carries the version, which keeps the two backups apart.
  for (const uint32_t version : {0u, 1u}) {
    const std::string old = "{\"schema_version\": " + std::to_string(version) +
                            R"(, "placements": [{"workspace_id": "A"}, {"workspace_id": "B"}]})";
    test_support::write_file(path, old);
    const RegistryFile file = RegistryFile::load(dir.path());
    EXPECT_EQ(file.read_only, ReadOnly::No);
    EXPECT_EQ(workspace_ids(file.document), (std::vector<std::string>{"A", "B"}));
    const std::string backup = "workspace-groups.json.v" + std::to_string(version) + ".bak";
    EXPECT_EQ(test_support::read_file(dir / backup), old);
    // The file written back after a migration ends without the line feed that save adds.
    EXPECT_EQ(test_support::read_text(path), encode_file(file.document));
    // The second load finds version 2 and must give the same document as the migration did.
    EXPECT_EQ(RegistryFile::load(dir.path()).document, file.document);
  }
}

TEST_F(RegistryFileTest, ANewerFileIsShownReadOnlyAndNeverSaved) {
  // Version 3 is one above SUPPORTED. The keys "tags" and "more" have no place in the records, so
  // the file reads, but saving it again would lose them.
  const std::string newer =
      R"({"schema_version": 3, "virtual_workspaces": [{"id": "w", "name": "Web", "tags": ["x"]}], "more": {}})";
  test_support::write_file(path, newer);
  RegistryFile file = RegistryFile::load(dir.path());
  EXPECT_EQ(file.read_only, ReadOnly::Newer);
  EXPECT_EQ(file.notice(), "The sidebar was saved by a newer version of Korvale; changes to it are not kept.");
  EXPECT_EQ(workspace_ids(file.document), (std::vector<std::string>{"w"}));

  auto started = store::DocumentWriter::start(std::chrono::milliseconds(1));
  // The document is changed first, so that a save that got through would leave different bytes in
  // the file.
  file.document.virtual_workspaces[0].name = "Renamed";
  EXPECT_FALSE(file.save(started.writer));
  // Flushing before the comparison gives a write that was wrongly scheduled the chance to show.
  EXPECT_TRUE(started.writer.flush(std::chrono::seconds(5)));
  EXPECT_EQ(test_support::read_text(path), newer);
  // No backup and no moved file may appear beside it either.
  EXPECT_EQ(test_support::names_in(dir.path()), (std::vector<std::string>{"workspace-groups.json"}));
}

TEST_F(RegistryFileTest, FilesThatCannotBeUsedAreLeftUntouched) {
  // All four are valid JSON; text that is not gets moved aside instead, as a later test shows.
  const std::string cases[] = {
      R"({"schema_version": 3, "virtual_workspaces": 5})",  // newer and unreadable
      R"({"virtual_workspaces": []})",                      // no schema version
      R"([2])",                                             // not an object
      R"({"schema_version": 0, "placements": [{}]})",       // a migration that fails
  };
  for (const std::string& text : cases) {
    test_support::write_file(path, text);
    const RegistryFile file = RegistryFile::load(dir.path());
    EXPECT_EQ(file.read_only, ReadOnly::LoadFailed) << text;
    EXPECT_TRUE(file.notice().starts_with("Could not load your workspaces: ")) << file.notice();
    EXPECT_EQ(file.document, WorkspaceGroupDocument{});
    // Compared once after the load and again after the refused save, since either step could have
    // touched the file.
    EXPECT_EQ(test_support::read_text(path), text);
    auto started = store::DocumentWriter::start(std::chrono::milliseconds(1));
    EXPECT_FALSE(file.save(started.writer));
    EXPECT_TRUE(started.writer.flush(std::chrono::seconds(5)));
    EXPECT_EQ(test_support::read_text(path), text);
  }
  test_support::write_file(path, R"({"virtual_workspaces": []})");
  EXPECT_EQ(RegistryFile::load(dir.path()).notice(),
            "Could not load your workspaces: workspace groups file " + path.string() + " has no schema version");
  // The version is quoted here. It is not read as the number 2, and the load fails instead of
  // moving the file aside.
  test_support::write_file(path, R"({"schema_version": "2", "virtual_workspaces": []})");
  EXPECT_EQ(RegistryFile::load(dir.path()).notice(),
            "Could not load your workspaces: workspace groups file " + path.string() +
                ": schema_version must be a whole number of 0 or more, not a string");
}

TEST_F(RegistryFileTest, AnUnreadableCurrentFileIsMovedAsideAndReplaced) {
  // One is JSON of the current version with a wrong type for folders, the other is not JSON at
  // all; both end the same way.
  for (const char* text : {R"({"schema_version": 2, "folders": 1})", "not json"}) {
    test_support::write_file(path, text);
    const RegistryFile file = RegistryFile::load(dir.path());
    EXPECT_EQ(file.read_only, ReadOnly::No) << text;
    EXPECT_EQ(file.document, WorkspaceGroupDocument{});
    EXPECT_FALSE(std::filesystem::exists(path));
    // Where the file went is the store's own sentence, for the user.
    const auto names = test_support::names_in(dir.path());
    // The directory held nothing else, so the one name left is that of the moved file, and the
    // test need not know how the store picks it.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(file.quarantined,
              path.string() + " could not be read; it was moved aside, unchanged, to " + (dir / names[0]).string());
    // Clears the moved file so that the next round again finds exactly one name. remove_all
    // deletes the directory too, hence the new one.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
  }
}

TEST_F(RegistryFileTest, SavingWritesTheFileFormAndOneLineFeed) {
  // Loading with no file supplies the path and the writable state; the document is then replaced
  // as a whole.
  RegistryFile file = RegistryFile::load(dir.path());
  file.document = full_registry();
  auto started = store::DocumentWriter::start(std::chrono::milliseconds(1));
  EXPECT_TRUE(file.save(started.writer));
  // save only schedules the write, so the file can be read back only after the flush.
  ASSERT_TRUE(started.writer.flush(std::chrono::seconds(5)));
  EXPECT_EQ(test_support::read_text(path), encode_file(full_registry()) + "\n");
  // Placement "p1" has no workspace of its own, and at version 2 none is made for it, so the
  // document comes back equal.
  EXPECT_EQ(RegistryFile::load(dir.path()).document, full_registry());
}

}  // namespace
}  // namespace model::registry
