// Arrangement files: both forms, the strict reader, making one from chosen
// nodes, and which files the library lists.
#include "model/arrangement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/testing/test_util.h"
#include "test_support/test_support.h"

namespace model::arrangement {
namespace {

// Builds one arrangement from a node of each kind and checks what the selection keeps, how it is
// written and read back, and which files of a folder are listed. The tests of making, writing,
// marking and listing start from this function, which returns a fresh value on each call, so a
// test may change its own. The strictness test works from JSON text instead, splicing one small
// node into whole documents. No state passes between tests, and the listing test writes into a
// temporary folder.
Arrangement sample() {
  std::vector<StoredNode> nodes = testing::one_node_of_each_kind();
  std::vector<workspace::StoredConnection> connections = {
      {1, NodeId{1}, NodeId{2}, ConnectionKind::Context},
      {2, NodeId{1}, NodeId{99}, ConnectionKind::Peer},  // one end not chosen
  };
  return Arrangement::from_selection("  Review pair  ", nodes, connections,
                                     [](NodeId id) { return "text of " + to_string(id); });
}

TEST(Arrangement, MadeFromChosenNodes) {
  const Arrangement a = sample();
  EXPECT_EQ(a.schema_version, 1u);
  EXPECT_EQ(a.name, "Review pair");
  // The origin keeps where the selection stood, and node positions become relative to it, so the
  // first node reads 0, 0. Both numbers are exact in binary, so plain equality holds.
  EXPECT_EQ(a.origin, (ArrangementOrigin{10.5f, -20.25f}));
  ASSERT_EQ(a.nodes.size(), 9u);
  EXPECT_EQ(a.nodes[0].node.x, 0.0f);
  EXPECT_EQ(a.nodes[0].node.y, 0.0f);
  EXPECT_FALSE(a.nodes[0].node.agent_session);
  EXPECT_FALSE(a.nodes[0].node.prompt_draft);
  // The note loses its path and carries its text instead. The callback builds that text from the
  // id, so "text of 2" also proves that the right node was asked for.
  EXPECT_FALSE(a.nodes[1].node.note_path);
  EXPECT_EQ(a.nodes[1].note_text, "text of 2");
  EXPECT_FALSE(a.nodes[0].note_text);
  // The connection from 1 to 99 is dropped because node 99 was not chosen. The one kept holds its
  // ends and kind, without the id it had on the canvas.
  EXPECT_EQ(a.connections, (std::vector<ArrangementConnection>{{NodeId{1}, NodeId{2}, ConnectionKind::Context}}));

  StoredNode single = testing::base_node(4, NodeKind::Label, "l");
  // With a single node the origin is that node's own corner. The selection has no note, and the
  // text callback is null.
  const Arrangement one = Arrangement::from_selection("x", std::span(&single, 1), {}, nullptr);
  EXPECT_EQ(one.origin, (ArrangementOrigin{single.x, single.y}));
  EXPECT_EQ(one.nodes[0].node.x, 0.0f);
}

TEST(Arrangement, BothFormsReadBack) {
  const Arrangement a = sample();
  const std::string pretty = write_pretty(a);
  EXPECT_TRUE(pretty.ends_with("}"));
  EXPECT_TRUE(pretty.starts_with("{\n  \"schema_version\": 1,\n  \"name\": \"Review pair\",\n  \"nodes\": [\n    {\n"));
  // The brace and comma at the end tie the match to a node that is not the last. They also pin
  // that an unset portal_app is written as null.
  EXPECT_NE(pretty.find("      \"portal_app\": null,\n      \"note_text\": \"text of 2\"\n    },"), std::string::npos);
  auto back = read(pretty);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, a);
  // Writing again must give the same bytes, which catches a difference that == does not see, such
  // as the sign of a zero.
  EXPECT_EQ(write_pretty(*back), pretty);

  const std::string compact = write_compact(a);
  // A space after an early colon or comma would be found before the one in "Review pair", and the
  // two positions would differ.
  EXPECT_EQ(compact.find_first_of(" \n"), compact.find(" pair"));  // no white space but inside texts
  EXPECT_EQ(read(compact).value(), a);
}

TEST(Arrangement, TheReaderIsStrict) {
  // The text ends with the node's closing brace, so cutting the last character leaves it open for
  // one more field.
  const std::string node = R"({"id":1,"kind":"label","title":"","x":0,"y":0,"width":1,"height":1})";
  auto minimal = read(R"({"schema_version":1,"name":"n","nodes":[)" + node + R"(],"origin":{"x":1,"y":2}})");
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_TRUE(minimal->connections.empty());
  EXPECT_FALSE(minimal->nodes[0].note_text);
  auto null_text = read(R"({"schema_version":1,"name":"n","nodes":[)" + node.substr(0, node.size() - 1) +
                        R"(,"note_text":null}],"origin":{"x":1,"y":2}})");
  ASSERT_TRUE(null_text);
  EXPECT_EQ(*null_text, *minimal);
  // A kind may also be an object with one null member. Node 2 is not in this document, yet it
  // reads: the reader does not look up the ends.
  auto kinds = read(R"({"schema_version":1,"name":"n","nodes":[)" + node +
                    R"(],"connections":[{"source":1,"target":2,"kind":{"context":null}}],"origin":{"x":1,"y":2}})");
  ASSERT_TRUE(kinds);
  EXPECT_EQ(kinds->connections[0].kind, ConnectionKind::Context);

  struct Case {
    std::string text;
    std::string error;
  };
  // The head leaves the object open after a comma, and each case that uses it supplies the rest.
  const std::string head = R"({"schema_version":1,"name":"n",)";
  const Case cases[] = {
      {head + R"("nodes":[],"origin":{"x":0,"y":0}} x)", "trailing characters"},
      {head + R"("nodes":[],"origin":{"x":0,"y":0},"name":"m"})", "duplicate field `name`"},
      {head + R"("nodes":[)" + node.substr(0, node.size() - 1) +
           R"(,"note_text":"a","note_text":"b"}],"origin":{"x":0,"y":0}})",
       "duplicate field `note_text`"},
      {head + R"("nodes":[)" + node.substr(0, node.size() - 1) + R"(,"x":3}],"origin":{"x":0,"y":0}})",
       "duplicate field `x`"},
      {head + R"("origin":{"x":0,"y":0}})", "missing field `nodes`"},
      {head + R"("nodes":[]})", "missing field `origin`"},
      {R"({"name":"n","nodes":[],"origin":{"x":0,"y":0}})", "missing field `schema_version`"},
      {head + R"("nodes":[],"connections":[{"source":-1,"target":2,"kind":"peer"}],"origin":{"x":0,"y":0}})",
       "invalid value: integer `-1`, expected u64"},
      {head + R"("nodes":[],"connections":[{"source":1,"target":2,"kind":"Peer"}],"origin":{"x":0,"y":0}})",
       "unknown variant `Peer`, expected one of `peer`, `context`, `portal`"},
      {head + R"("nodes":[],"origin":{"x":"0","y":0}})", "invalid type: string \"0\", expected f32"},
      {head + R"("nodes":[[1]],"origin":{"x":0,"y":0}})", "invalid type: sequence, expected struct StoredNode"},
  };
  for (const Case& c : cases) {
    auto result = read(c.text);
    ASSERT_FALSE(result) << c.text;
    // The expected text is only the start of the message; what follows it is not compared.
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message << "\n" << c.text;
  }
}

TEST(Arrangement, TeamArrangementsGetTheirRiskyTerminalsMarked) {
  Arrangement a = sample();
  // The count is of nodes marked, one out of nine. The next check goes through written text to
  // show that the mark survives in the file.
  EXPECT_EQ(mark_foreign(a), 1u);
  EXPECT_TRUE(read(write_compact(a)).value().nodes[0].node.confirm_launch);
}

TEST(Arrangement, FilesOfIdsThatCouldLeaveTheFolderAreRefused) {
  EXPECT_EQ(file_in("/s/arrangements", "review-pair").value(),
            std::filesystem::path("/s/arrangements/review-pair.json"));
  // The dot is refused anywhere, so "x.y" fails although it would stay inside the folder.
  for (const char* bad : {"", "../x", "a/b", "a\\b", "x.y", "."}) {
    auto path = file_in("/s/arrangements", bad);
    ASSERT_FALSE(path) << bad;
    EXPECT_EQ(path.error().kind(), Error::Kind::NoSuchArrangement) << bad;
    EXPECT_EQ(path.error().text(), "no such arrangement");
  }
}

TEST(Arrangement, WhatTheLibraryLists) {
  test_support::TempDir dir;
  Arrangement a = sample();
  // The name inside the document is set apart from the file name, because the id comes from the
  // file and the sorting from the name.
  const auto put = [&](const std::string& file, const std::string& name, uint32_t version, bool nodes) {
    Arrangement copy = a;
    copy.name = name;
    copy.schema_version = version;
    if (!nodes) copy.nodes.clear();
    test_support::write_file(dir / file, write_pretty(copy));
  };
  put("zeta.json", "beta", 1, true);
  put("alpha.json", "Beta", 0, true);  // same name in another case: folder order kept
  put("first.json", "alpha", 1, true);
  put("new.json", "new", 2, true);       // a newer version
  put("empty.json", "empty", 1, false);  // no nodes
  put("upper.JSON", "upper", 1, true);   // the suffix in another case
  put(".json", "nameless", 1, true);
  test_support::write_file(dir / "broken.json", "{");
  test_support::write_file(dir / "notes.txt", "{}");
  // A folder whose name ends in the suffix must not be taken for a file.
  std::filesystem::create_directories(dir / "sub.json");

  std::vector<std::string> listed;
  for (const Listed& l : list_folder(dir.path())) listed.push_back(l.id + "=" + l.arrangement.name);
  // "Beta" and "beta" tie when case is ignored, so alpha.json comes before zeta.json. The file
  // named only by its suffix gets an empty id, and the unreadable one is left out without spoiling
  // the list.
  EXPECT_EQ(listed, (std::vector<std::string>{"first=alpha", "alpha=Beta", "zeta=beta", "=nameless"}));
  EXPECT_TRUE(list_folder(dir / "missing").empty());
}

}  // namespace
}  // namespace model::arrangement
