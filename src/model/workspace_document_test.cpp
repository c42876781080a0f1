// The canvas document: its file and value forms, the schema version chosen
// on every write, what a missing or wrong key does, and loading files at
// older, current, newer and unreadable versions.
#include "model/workspace_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/testing/test_util.h"
#include "platform/json/tree.h"
#include "store/versioned.h"
#include "test_support/test_support.h"

namespace model::workspace {
namespace {

const WorkspaceIdentity kIdentity{"w1", "Web", "/home/me/web"};

// Compared as a whole string, so key order, indentation and number format all count. hosts and
// next_node_id are absent because they are omitted when empty or 0, while a missing remote_binding
// is still written as null. There is no final line feed, as in encode_file.
constexpr std::string_view kEmptyCanvas = R"({
  "schema_version": 7,
  "workspace": {
    "id": "w1",
    "name": "Web",
    "project_root": "/home/me/web"
  },
  "remote_binding": null,
  "viewport": {
    "origin_x": 0.0,
    "origin_y": 0.0,
    "zoom": 1.0
  },
  "nodes": [],
  "connections": [],
  "groups": [],
  "saved_views": {
    "version": 1,
    "views": []
  }
})";

// Fills the fields that are omitted when empty or 0, so that they show up in the output;
// remote_binding stays unset. Tests below index into the nodes and depend on their order: node 0
// is the terminal that carries a launch risk, and node 5 has at least two stroke points.
WorkspaceDocument full_document() {
  WorkspaceDocument doc = WorkspaceDocument::make(kIdentity);
  doc.hosts.push_back(HostBinding{"lab", {"lab.example", "me", 2222}, "/srv/web", std::nullopt});
  doc.hosts.push_back(HostBinding{"wsl", {"wsl:Ubuntu", std::nullopt, std::nullopt}, "/home/me/web", "/opt/k"});
  doc.nodes = testing::one_node_of_each_kind();
  doc.connections = {{1, NodeId{1}, NodeId{2}, ConnectionKind::Context},
                     {2, NodeId{9}, NodeId{1}, ConnectionKind::Portal}};
  doc.groups = {{1, "Work", {NodeId{1}, NodeId{2}}}, {4, "", {}}};
  doc.viewport = {-120.5f, 33.25f, 0.75f};
  doc.saved_views.views = {{2, "overview", 0, 0, 0.5f}, {7, std::nullopt, 100, 200, 2}};
  doc.next_node_id = 40;
  // The hosts make the written version 8. With the 7 that make() sets, the document read back
  // would not compare equal to this one.
  doc.schema_version = 8;  // as read back: it uses machines
  return doc;
}

// Gives an empty string when the text is accepted, so a case that should fail but does not shows
// up as a mismatch with its expected message.
std::string read_error(std::string_view text) {
  auto doc = from_text(text);
  return doc ? std::string() : doc.error().text();
}

TEST(WorkspaceDocument, AWholeDocumentRoundTripsByteForByte) {
  const WorkspaceDocument doc = full_document();
  const std::string bytes = file_bytes(doc);
  ASSERT_TRUE(bytes.ends_with("}\n"));
  EXPECT_FALSE(bytes.ends_with("\n\n"));
  auto back = from_text(bytes);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, doc);
  // Equality above compares the held values; this also holds the text steady over a second write.
  EXPECT_EQ(file_bytes(*back), bytes);

  // The value form holds the same keys in the same order.
  const json::Tree value = to_value(doc);
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  // All ten keys appear only because hosts is not empty and next_node_id is 40.
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "workspace", "remote_binding", "hosts", "viewport",
                                            "nodes", "connections", "groups", "saved_views", "next_node_id"}));
  auto from = from_value(value);
  ASSERT_TRUE(from);
  EXPECT_EQ(*from, doc);
}

TEST(WorkspaceDocument, OnlyTheRequiredKeysReadAsAnEmptyCanvas) {
  // The keys are deliberately out of file order, at both levels: reading goes by name, and writing
  // puts them back in the described order.
  auto doc = from_text(R"({"workspace":{"project_root":"/home/me/web","name":"Web","id":"w1"},"schema_version":7})");
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(*doc, WorkspaceDocument::make(kIdentity));
  EXPECT_EQ(encode_file(*doc), kEmptyCanvas);
  EXPECT_EQ(encode_file(WorkspaceDocument::make(kIdentity)), kEmptyCanvas);
}

TEST(WorkspaceDocument, SchemaVersionIsChosenOnEveryWrite) {
  WorkspaceDocument doc = WorkspaceDocument::make(kIdentity);
  doc.schema_version = 8;  // read as 8, uses no machine
  EXPECT_EQ(to_value(doc)["schema_version"], 7);
  doc.nodes.push_back(testing::base_node(1, NodeKind::Terminal, "t"));
  // Each of the two triggers is tried alone: first a node with a host and no host bindings, then a
  // binding and no node that uses it.
  doc.nodes.back().host = "lab";
  EXPECT_EQ(to_value(doc)["schema_version"], 8);
  doc.nodes.back().host.reset();
  doc.hosts.push_back(HostBinding{"lab", {"lab", std::nullopt, std::nullopt}, "/srv", std::nullopt});
  EXPECT_EQ(to_value(doc)["schema_version"], 8);
  doc.hosts.clear();
  EXPECT_EQ(to_value(doc)["schema_version"], 7);
  // The canvas uses no machine at this point, so the rule for machines would give 7; 12 is above
  // the supported 8 and is kept.
  doc.schema_version = 12;  // read from a newer build
  EXPECT_TRUE(encode_file(doc).starts_with("{\n  \"schema_version\": 12,"));
  EXPECT_EQ(doc.schema_version, 12u);  // encoding changes nothing held
}

TEST(WorkspaceDocument, MissingKeysAndWrongTypes) {
  const std::string workspace = R"("workspace":{"id":"w1","name":"Web","project_root":"/p"})";
  auto hosts = from_text(R"({"schema_version":8,)" + workspace + R"(,"hosts":[],"remote_binding":null})");
  ASSERT_TRUE(hosts);
  EXPECT_TRUE(hosts->hosts.empty());
  EXPECT_FALSE(hosts->is_remote());
  // The empty list was in the text read, but it is left out again on writing.
  EXPECT_EQ(file_bytes(*hosts).find("\"hosts\""), std::string::npos);

  // A key repeated in one object keeps its later value.
  auto repeated = from_text(
      R"({"schema_version":7,)" + workspace +
      R"(,"nodes":[{"id":1}],"nodes":[{"id":2,"kind":"label","title":"","x":0,"y":0,"width":1,"height":1}]})");
  ASSERT_TRUE(repeated) << repeated.error().text();
  // The later list replaces the earlier one and is not joined to it, which leaves one node, with
  // id 2.
  ASSERT_EQ(repeated->nodes.size(), 1u);
  EXPECT_EQ(repeated->nodes[0].id, NodeId{2});

  // A key the document does not know is dropped.
  auto unknown = from_text(R"({"schema_version":7,"colour":"blue",)" + workspace + "}");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(file_bytes(*unknown).find("colour"), std::string::npos);

  // A complete node, placed twice before the bad element below, so that the error has to come from
  // the third element of the list.
  const std::string node = R"({"id":1,"kind":"label","title":"","x":0,"y":0,"width":1,"height":1})";
  struct Case {
    std::string text;
    std::string error;
  };
  // The messages are compared in full. A default stands in for an absent key, not for null: hosts,
  // nodes and viewport may be missing, yet null is refused for them, while the optional
  // remote_binding took null above. The 10 in the array message is the number of described fields,
  // so adding a field to the document changes it.
  const Case cases[] = {
      {R"({"schema_version":7})", "missing field `workspace`"},
      {R"({"workspace":{"id":"w","name":"n","project_root":"/"}})", "missing field `schema_version`"},
      {R"({"schema_version":7,"workspace":{"id":"w","name":"n"}})", "missing field `project_root`"},
      {R"({"schema_version":7,"workspace":"w1"})", "invalid type: string \"w1\", expected struct WorkspaceIdentity"},
      {R"({"schema_version":7,)" + workspace + R"(,"hosts":null})", "invalid type: null, expected a sequence"},
      {R"({"schema_version":7,)" + workspace + R"(,"nodes":null})", "invalid type: null, expected a sequence"},
      {R"({"schema_version":7,)" + workspace + R"(,"viewport":null})",
       "invalid type: null, expected struct StoredViewport"},
      {R"({"schema_version":7,)" + workspace + R"(,"nodes":[)" + node + "," + node + R"(,"third"]})",
       "invalid type: string \"third\", expected struct StoredNode"},
      {"[]", "invalid length 0, expected struct WorkspaceDocument with 10 elements"},
      {"7", "invalid type: integer `7`, expected struct WorkspaceDocument"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;

  // The positional form: the first two elements, then defaults.
  auto array = from_text(R"([7,["w1","Web","/home/me/web"]])");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(*array, WorkspaceDocument::make(kIdentity));
}

TEST(WorkspaceDocument, NodeIdsAreNeverHandedOutTwice) {
  WorkspaceDocument doc = WorkspaceDocument::make(kIdentity);
  // The mark starts at 0 and there are no nodes, so the first id is 0 and the mark moves to 1.
  EXPECT_EQ(doc.allocate_node_id(), NodeId{0});
  doc.nodes.push_back(testing::base_node(5, NodeKind::Terminal, "a"));
  // Node 5 lies above the mark of 1, so the scan raises the next id to 6 and the mark becomes 7.
  const NodeId six = doc.allocate_node_id();
  EXPECT_EQ(six, NodeId{6});
  doc.nodes.push_back(testing::base_node(six.value, NodeKind::Terminal, "b"));
  doc.nodes.pop_back();  // the terminal with id 6 is deleted

  // Saved and read back, the canvas still knows 6 was used.
  auto reloaded = from_text(file_bytes(doc));
  ASSERT_TRUE(reloaded);
  // The largest id left in the file is 5, so the nodes alone would give 6 again; the saved mark of
  // 7 prevents that.
  EXPECT_EQ(reloaded->allocate_node_id(), NodeId{7});
  EXPECT_EQ(reloaded->allocate_node_id(), NodeId{8});

  // A file written by hand with ids above the mark moves the mark up.
  WorkspaceDocument edited = WorkspaceDocument::make(kIdentity);
  edited.next_node_id = 3;
  edited.nodes.push_back(testing::base_node(100, NodeKind::Label, ""));
  EXPECT_EQ(edited.allocate_node_id(), NodeId{101});

  // Even at the end of the range no id in use is given again.
  WorkspaceDocument full = WorkspaceDocument::make(kIdentity);
  full.nodes.push_back(testing::base_node(std::numeric_limits<uint64_t>::max(), NodeKind::Label, ""));
  full.nodes.push_back(testing::base_node(0, NodeKind::Label, ""));
  // The largest id marks the range as exhausted, so the lowest free id is searched for: 0 is
  // taken, 1 is not.
  EXPECT_EQ(full.allocate_node_id(), NodeId{1});
}

// Puts a bad number into each of four places: a node, a stroke point, the camera and a saved view.
// The writer has to replace it in all of them for the text to be readable again.
TEST(WorkspaceDocument, NumbersThatAreNotFiniteNeverReachTheFile) {
  WorkspaceDocument doc = full_document();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  doc.nodes[0].y = nan;
  doc.nodes[5].stroke_points[1].x = -inf;
  doc.viewport = {inf, nan, nan};
  doc.saved_views.views[0].zoom = inf;
  auto back = from_text(file_bytes(doc));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->nodes[0].y, 0.0f);
  EXPECT_EQ(back->nodes[5].stroke_points[1].x, 0.0f);
  EXPECT_EQ(back->viewport, (StoredViewport{0, 0, 1}));
  // An infinite zoom becomes 1, not the upper limit of 3: writing replaces numbers that are not
  // finite and does not clamp.
  EXPECT_EQ(back->saved_views.views[0].zoom, 1.0f);
  // A node that was not touched comes back equal, so the replacement does not spread to its
  // neighbours.
  EXPECT_EQ(back->nodes[1], doc.nodes[1]);
}

TEST(WorkspaceDocument, ForeignCopiesGetTheirRiskyTerminalsMarked) {
  WorkspaceDocument doc = full_document();  // its terminal runs a custom program
  // The count covers the whole node list, so exactly one of the sample nodes is marked.
  EXPECT_EQ(mark_foreign(doc), 1u);
  EXPECT_TRUE(doc.nodes[0].confirm_launch);
  // The mark has to survive the value form, since that is how a canvas kept by a host travels.
  auto back = from_value(to_value(doc));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->nodes[0].confirm_launch);
}

TEST(WorkspaceDocument, MigrationSetsOnlyTheVersion) {
  // This would not read as a document, as the identity lacks its name and project_root. Migration
  // therefore has to work on the raw tree, and it keeps keys the document does not know.
  json::Tree old = json::parse_tree(R"({"workspace":{"id":"w"},"schema_version":3,"other":[1]})").value();
  auto migrated = store::versioned::migrate<WorkspaceDocument>(3, old);
  ASSERT_TRUE(migrated);
  // An existing version is changed in place and stays the second key; in the case below, where
  // there is none, it is added at the end.
  EXPECT_EQ(json::write(*migrated).value(), R"({"workspace":{"id":"w"},"schema_version":7,"other":[1]})");
  auto added = store::versioned::migrate<WorkspaceDocument>(0, json::parse_tree(R"({"a":1})").value());
  ASSERT_TRUE(added);
  EXPECT_EQ(json::write(*added).value(), R"({"a":1,"schema_version":7})");
}

// Gives each test its own directory and a canvas path in it. The order of the members matters:
// path is built from dir, and members are initialised in the order they are declared.
class CanvasFile : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  std::filesystem::path path = dir / "w1.json";
};

TEST_F(CanvasFile, AVersionEightFileWithoutMachinesIsSavedAsSeven) {
  WorkspaceDocument doc = full_document();
  // Both the bindings and the node hosts must go, since either one alone would still make the
  // written version 8.
  doc.hosts.clear();
  for (StoredNode& n : doc.nodes) n.host.reset();
  std::string text = file_bytes(doc);
  // The document holds 8 in memory, but its text already says 7, so the 8 has to be put into the
  // text by hand. 19 is the length of the text searched for.
  text.replace(text.find("\"schema_version\": 7"), 19, "\"schema_version\": 8");
  test_support::write_file(path, text);

  auto loaded = load(path);
  ASSERT_TRUE(loaded && *loaded);
  // Version 8 is above the current 7 but within the supported 8, so the file counts neither as
  // newer nor as in need of migration.
  EXPECT_FALSE((*loaded)->newer);
  EXPECT_FALSE((*loaded)->migrated_from);
  EXPECT_EQ((*loaded)->document.schema_version, 8u);
  EXPECT_EQ(test_support::read_text(path), text);  // a load writes nothing
  // Both documents hold 8 and use no machines, so both are written as 7.
  EXPECT_EQ(file_bytes((*loaded)->document), file_bytes(doc));
  EXPECT_NE(file_bytes((*loaded)->document).find("\"schema_version\": 7"), std::string::npos);
}

TEST_F(CanvasFile, AnOlderFileIsBackedUpAndMigrated) {
  // Starts with a UTF-8 byte order mark, which loading must accept and the backup must keep, and
  // carries a key the document does not know.
  const std::string old =
      "\xEF\xBB\xBF{\"schema_version\": 5, \"workspace\": {\"id\": \"w1\", \"name\": \"Web\", "
      "\"project_root\": \"/home/me/web\"}, \"legacy\": true}";
  test_support::write_file(path, old);
  auto loaded = load(path);
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().text());
  EXPECT_EQ((*loaded)->migrated_from, 5u);
  // The backup is compared with the original bytes, mark included, and its name carries the old
  // version.
  EXPECT_EQ(test_support::read_file(dir / "w1.json.v5.bak"), old);
  // The migrated file has lost the legacy key, which now remains only in the backup.
  EXPECT_EQ(test_support::read_text(path), std::string(kEmptyCanvas));
  // Listing the directory also shows that no other file was left behind by the load.
  EXPECT_EQ(test_support::names_in(dir.path()), (std::vector<std::string>{"w1.json", "w1.json.v5.bak"}));
}

TEST_F(CanvasFile, AFileThatIsNotJsonIsMovedAsideWhole) {
  // Cut off after a key, so the text fails at parsing, before any version can be read.
  test_support::write_file(path, "{\"schema_version\": 7, \"workspace\": ");
  auto loaded = load(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, store::StoreError::Kind::Quarantined);
  const auto names = test_support::names_in(dir.path());
  // One name in the directory means the file was moved, not copied.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("w1.json.unreadable-") && names[0].ends_with(".bak")) << names[0];
  EXPECT_EQ(test_support::read_text(dir / names[0]), "{\"schema_version\": 7, \"workspace\": ");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CanvasFile, ACurrentFileWithABadNodeIsMovedAside) {
  // Well-formed JSON at the current version, so parsing succeeds and the failure comes from
  // reading the node; an id is unsigned and cannot be -1. The file is moved aside just as one that
  // does not parse.
  test_support::write_file(path, R"({"schema_version":7,"workspace":{"id":"w1","name":"n","project_root":"/"},)"
                                 R"("nodes":[{"id":-1}]})");
  auto loaded = load(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, store::StoreError::Kind::Quarantined);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CanvasFile, ARepeatedKeyKeepsItsLastValue) {
  const std::string node = R"({"id":2,"kind":"label","title":"","x":0,"y":0,"width":1,"height":1})";
  // The version is repeated as well as the nodes. Taking the first one, 3, would start a
  // migration, so the empty migrated_from below shows that the last one, 7, was used.
  test_support::write_file(path, R"({"schema_version":3,"schema_version":7,)"
                                 R"("workspace":{"id":"w1","name":"n","project_root":"/"},)"
                                 R"("nodes":[{"id":1}],"nodes":[)" +
                                     node + "]}");
  auto loaded = load(path);
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().text());
  EXPECT_FALSE((*loaded)->migrated_from);
  ASSERT_EQ((*loaded)->document.nodes.size(), 1u);
  EXPECT_EQ((*loaded)->document.nodes[0].id, NodeId{2});
}

TEST_F(CanvasFile, ANewerFileIsReadAndLeftAsItIs) {
  // 9 is the first version above the supported 8. The future key has no place in the document and
  // would be lost on a save, which is why the file has to stay as it is.
  const std::string newer =
      R"({"schema_version":9,"workspace":{"id":"w1","name":"n","project_root":"/"},"future":{"x":1}})";
  test_support::write_file(path, newer);
  auto loaded = load(path);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_TRUE((*loaded)->newer);
  EXPECT_EQ((*loaded)->document.schema_version, 9u);
  EXPECT_EQ(test_support::read_text(path), newer);
}

}  // namespace
}  // namespace model::workspace
